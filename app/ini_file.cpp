#include "app/ini_file.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const char kCrLf[] = "\r\n";

// One line of a section as it will be written back: a key line, or any other
// line (comment, stray text) kept as it was read.
struct TIniLine {
    bool boKey = false;
    QString sText;   // the key's name, or the whole kept line
    QString sValue;  // a key's value as it stands in the file, quotes kept
};

struct TIniSection {
    QString sName;
    std::vector<TIniLine> lines;
};

bool boIsTrimmable(QChar c)
{
    return c.unicode() <= u' ' || c.unicode() == 0x7F;
}

QString sTrimBlanks(const QString &s)
{
    qsizetype iFirstL = 0;
    qsizetype iEndL = s.size();
    while (iFirstL < iEndL && boIsTrimmable(s[iFirstL]))
        ++iFirstL;
    while (iEndL > iFirstL && boIsTrimmable(s[iEndL - 1]))
        --iEndL;
    return s.mid(iFirstL, iEndL - iFirstL);
}

bool boSameAsciiName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t ca = a[i].unicode();
        char16_t cb = b[i].unicode();
        if (ca >= u'a' && ca <= u'z')
            ca -= u'a' - u'A';
        if (cb >= u'a' && cb <= u'z')
            cb -= u'a' - u'A';
        if (ca != cb)
            return false;
    }
    return true;
}

bool boInMatchingQuotes(const QString &s)
{
    return s.size() >= 2 && s.front() == s.back()
           && (s.front() == QLatin1Char('"') || s.front() == QLatin1Char('\''));
}

// The value as the file holds it: as it stands, but that a line break, which
// would end the key line and start a line of its own, becomes a blank.
QString sValueForFile(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

QString sSystemReason(int iErrno)
{
    return QString::fromLocal8Bit(std::strerror(iErrno));
}

[[noreturn]] void ThrowFileError(const char *sWhat, const QString &path, const QString &reason)
{
    const QString sMsgL = QStringLiteral("Cannot %1 the file \"%2\": %3")
                              .arg(QLatin1String(sWhat), path, reason);
    throw IniFileError(sMsgL.toStdString());
}

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool boWriteAll(int fd, const QByteArray &bytes)
{
    const char *pL = bytes.constData();
    qsizetype iLeftL = bytes.size();
    while (iLeftL > 0) {
        const ssize_t iDoneL = ::write(fd, pL, static_cast<size_t>(iLeftL));
        if (iDoneL < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pL += iDoneL;
        iLeftL -= iDoneL;
    }
    return true;
}

// Flushes the folder's entry for a renamed file; where the system cannot,
// the rename is still done, only less sure to outlive a power loss.
void SyncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

template <class TSections>
auto *pFindSection(TSections &sections, const QString &section)
{
    for (auto &sectionL : sections) {
        if (boSameAsciiName(sectionL.sName, section))
            return &sectionL;
    }
    return static_cast<decltype(&sections.front())>(nullptr);
}

template <class TLines>
auto *pFindKey(TLines &lines, const QString &key)
{
    for (auto &lineL : lines) {
        if (lineL.boKey && boSameAsciiName(lineL.sText, key))
            return &lineL;
    }
    return static_cast<decltype(&lines.front())>(nullptr);
}

}  // namespace

struct TIniFile::Data {
    QString sPath;
    bool boBom = false;
    std::vector<TIniLine> preamble;  // lines before the first header, kept as they are
    std::vector<TIniSection> sections;

    void Read();
    void AddLine(const QString &sLine);
    QByteArray baContents() const;
    void Replace(const QByteArray &bytes) const;
    void OverwriteInPlace(const QByteArray &target, const QByteArray &bytes) const;
};

void TIniFile::Data::Read()
{
    const QByteArray nameL = QFile::encodeName(sPath);
    // Non-blocking, so a pipe of that name cannot stall the program; the
    // file-type test below refuses it.
    const int fd = ::open(nameL.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        ThrowFileError("read", sPath, sSystemReason(errno));
    }
    struct stat stL {};
    QString sReasonL;
    if (::fstat(fd, &stL) != 0)
        sReasonL = sSystemReason(errno);
    else if (S_ISDIR(stL.st_mode))
        sReasonL = sSystemReason(EISDIR);
    else if (!S_ISREG(stL.st_mode))
        sReasonL = QStringLiteral("it is not a regular file");
    QByteArray bytesL;
    if (sReasonL.isEmpty()) {
        char bufL[16384];
        for (;;) {
            const ssize_t iGotL = ::read(fd, bufL, sizeof bufL);
            if (iGotL < 0 && errno == EINTR)
                continue;
            if (iGotL < 0) {
                sReasonL = sSystemReason(errno);
                break;
            }
            if (iGotL == 0)
                break;
            bytesL.append(bufL, iGotL);
        }
    }
    ::close(fd);
    if (!sReasonL.isEmpty())
        ThrowFileError("read", sPath, sReasonL);

    if (bytesL.startsWith(kUtf8Bom)) {
        boBom = true;
        bytesL.remove(0, kUtf8Bom.size());
    }
    QStringDecoder decoderL(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString sTextL = decoderL(bytesL);
    if (decoderL.hasError())
        sTextL = QString::fromLatin1(bytesL);

    // CR LF, LF and CR all end a line; the empty lines between them go.
    qsizetype iStartL = 0;
    for (qsizetype i = 0; i <= sTextL.size(); ++i) {
        if (i == sTextL.size() || sTextL[i] == QLatin1Char('\r') || sTextL[i] == QLatin1Char('\n')) {
            AddLine(sTrimBlanks(sTextL.mid(iStartL, i - iStartL)));
            iStartL = i + 1;
        }
    }
}

void TIniFile::Data::AddLine(const QString &sLine)
{
    if (sLine.isEmpty())
        return;
    if (sLine.size() >= 2 && sLine.front() == QLatin1Char('[') && sLine.back() == QLatin1Char(']')) {
        sections.push_back(TIniSection{sLine.mid(1, sLine.size() - 2), {}});
        return;
    }
    if (sections.empty()) {
        preamble.push_back(TIniLine{false, sLine, {}});
        return;
    }
    std::vector<TIniLine> &linesL = sections.back().lines;
    const qsizetype iEqualsL = sLine.indexOf(QLatin1Char('='));
    if (sLine.front() == QLatin1Char(';') || iEqualsL < 0) {
        linesL.push_back(TIniLine{false, sLine, {}});
        return;
    }
    linesL.push_back(
        TIniLine{true, sTrimBlanks(sLine.left(iEqualsL)), sTrimBlanks(sLine.mid(iEqualsL + 1))});
}

QByteArray TIniFile::Data::baContents() const
{
    QByteArray bytesL = boBom ? kUtf8Bom : QByteArray();
    const auto addL = [&bytesL](const QString &sLine) {
        bytesL += sLine.toUtf8();
        bytesL += kCrLf;
    };
    for (const TIniLine &lineL : preamble)
        addL(lineL.sText);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i > 0)
            addL(QString());
        addL(QLatin1Char('[') + sections[i].sName + QLatin1Char(']'));
        for (const TIniLine &lineL : sections[i].lines)
            addL(lineL.boKey ? lineL.sText + QLatin1Char('=') + lineL.sValue : lineL.sText);
    }
    return bytesL;
}

void TIniFile::Data::Replace(const QByteArray &bytes) const
{
    // Replace the file a link names, not the link.
    QString sTargetL = sPath;
    const QFileInfo infoL(sPath);
    if (infoL.isSymLink() && !infoL.canonicalFilePath().isEmpty())
        sTargetL = infoL.canonicalFilePath();
    const QByteArray targetL = QFile::encodeName(sTargetL);

    struct stat stL {};
    const bool boExistsL = ::stat(targetL.constData(), &stL) == 0;
    // A read-only settings file was made so on purpose; a rename would
    // replace it all the same.
    if (boExistsL && ::access(targetL.constData(), W_OK) != 0)
        ThrowFileError("write", sPath, sSystemReason(errno));

    const QFileInfo targetInfoL(sTargetL);
    const QByteArray folderL = QFile::encodeName(targetInfoL.absolutePath());
    static unsigned uTempCountL = 0;
    QByteArray tempL;
    int fd = -1;
    do {
        tempL = folderL + "/." + QFile::encodeName(targetInfoL.fileName()) + '.'
                + QByteArray::number(::getpid()) + '.' + QByteArray::number(++uTempCountL) + ".tmp";
        fd = ::open(tempL.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    boExistsL ? 0600 : 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            OverwriteInPlace(targetL, bytes);
            return;
        }
        ThrowFileError("write", sPath, sSystemReason(errno));
    }

    if (boExistsL) {
        // Keeping the owner fails for an ordinary user writing someone
        // else's file; the permissions are what matters.
        if (::fchown(fd, stL.st_uid, stL.st_gid) != 0) {
        }
        ::fchmod(fd, stL.st_mode & 07777);
    }
    int iErrL = 0;
    if (!boWriteAll(fd, bytes) || (::fsync(fd) != 0 && errno != EINVAL))
        iErrL = errno;
    if (::close(fd) != 0 && iErrL == 0)
        iErrL = errno;
    if (iErrL == 0 && ::rename(tempL.constData(), targetL.constData()) != 0)
        iErrL = errno;
    if (iErrL != 0) {
        ::unlink(tempL.constData());
        ThrowFileError("write", sPath, sSystemReason(iErrL));
    }
    SyncFolder(folderL);
}

void TIniFile::Data::OverwriteInPlace(const QByteArray &target, const QByteArray &bytes) const
{
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowFileError("write", sPath, sSystemReason(errno));
    // Truncating only after the new bytes are in keeps the file whole for as
    // long as it can be.
    int iErrL = 0;
    if (!boWriteAll(fd, bytes) || ::ftruncate(fd, bytes.size()) != 0
        || (::fsync(fd) != 0 && errno != EINVAL))
        iErrL = errno;
    if (::close(fd) != 0 && iErrL == 0)
        iErrL = errno;
    if (iErrL != 0)
        ThrowFileError("write", sPath, sSystemReason(iErrL));
}

TIniFile::TIniFile(const QString &path) : d_(std::make_unique<Data>())
{
    d_->sPath = path;
    d_->Read();
}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const TIniSection *sectionL = pFindSection(std::as_const(d_->sections), section);
    if (!sectionL)
        return def;
    const TIniLine *lineL = pFindKey(sectionL->lines, key);
    if (!lineL)
        return def;
    return boInMatchingQuotes(lineL->sValue) ? lineL->sValue.mid(1, lineL->sValue.size() - 2)
                                             : lineL->sValue;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keysL;
    const TIniSection *sectionL = pFindSection(std::as_const(d_->sections), section);
    if (!sectionL)
        return keysL;
    for (const TIniLine &lineL : sectionL->lines) {
        const bool boSeenL = std::any_of(keysL.cbegin(), keysL.cend(), [&](const QString &k) {
            return boSameAsciiName(k, lineL.sText);
        });
        if (lineL.boKey && !boSeenL)
            keysL << lineL.sText;
    }
    return keysL;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    TIniSection *sectionL = pFindSection(d_->sections, section);
    if (!sectionL) {
        d_->sections.push_back(TIniSection{section, {}});
        sectionL = &d_->sections.back();
    }
    TIniLine *lineL = pFindKey(sectionL->lines, key);
    if (!lineL) {
        sectionL->lines.push_back(TIniLine{true, key, {}});
        lineL = &sectionL->lines.back();
    }
    lineL->sValue = sValueForFile(value);
    d_->Replace(d_->baContents());
}
