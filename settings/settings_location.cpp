#include "settings/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "settings/file_error.h"

namespace {

// The config folder's name is the program's own, whatever Qt's
// application name says.
constexpr const char kConfigFolderName[] = "qvr264";

bool boWritableByUs(const QString &sPath)
{
    const QByteArray pathL = QFile::encodeName(sPath);
    struct stat stL {};
    if (stat(pathL.constData(), &stL) != 0 || access(pathL.constData(), W_OK) != 0)
        return false;
    // access() lets root write anywhere; a folder or file whose mode allows
    // nobody to write is read-only to root as well.
    if (geteuid() == 0)
        return (stL.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return true;
}

QString sBesideExecutable()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromLatin1(kSettingsFileName));
}

}  // namespace

bool boSystemProgramFolder(const QString &sFolder)
{
    static const char *const kFoldersL[] = {
        "/usr/bin", "/usr/sbin",  "/usr/local/bin",   "/usr/local/sbin",    "/bin",
        "/sbin",    "/usr/games", "/usr/local/games", QVR264_INSTALL_BINDIR};
    // Compared as the system resolves them: /bin is a link to /usr/bin on a
    // merged-/usr system.
    const QString sCanonicalL = QFileInfo(sFolder).canonicalFilePath();
    if (sCanonicalL.isEmpty())
        return false;
    for (const char *folderL : kFoldersL) {
        if (QFileInfo(QString::fromLatin1(folderL)).canonicalFilePath() == sCanonicalL)
            return true;
    }
    return false;
}

QString sConfigFolderSettingsPath()
{
    // Only an absolute path counts, as the XDG base directory rules say.
    QString sBaseL = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (sBaseL.isEmpty() || QDir::isRelativePath(sBaseL))
        sBaseL = QDir::homePath() + QStringLiteral("/.config");
    return QDir(sBaseL).filePath(QString::fromLatin1(kConfigFolderName) + QLatin1Char('/')
                                 + QString::fromLatin1(kSettingsFileName));
}

namespace {

bool boBesideExecutableWritable()
{
    if (boSystemProgramFolder(QCoreApplication::applicationDirPath()))
        return false;
    // A file that is there decides: one made read-only stays unchanged, one
    // left writable in a read-only folder is overwritten in place.
    const QString sFileL = sBesideExecutable();
    if (QFileInfo::exists(sFileL))
        return boWritableByUs(sFileL);
    return boWritableByUs(QCoreApplication::applicationDirPath());
}

}  // namespace

QString sSettingsFilePath()
{
    return boBesideExecutableWritable() ? sBesideExecutable() : sConfigFolderSettingsPath();
}

QString sSettingsLoadPath()
{
    const QString sSaveL = sSettingsFilePath();
    if (QFileInfo::exists(sSaveL) || sSaveL == sBesideExecutable())
        return sSaveL;
    return sBesideExecutable();
}

void MakeSettingsFolder()
{
    const QString sFolderL = QFileInfo(sSettingsFilePath()).absolutePath();
    if (!QDir().mkpath(sFolderL))
        throw IniFileError("The settings were not saved: none of the port number, adapter type, "
                           "chip ID, conversion allowance and Show Raw Values was written; the "
                           "folder \"" + sFolderL.toStdString() + "\" for the settings file "
                           "cannot be made.");
}
