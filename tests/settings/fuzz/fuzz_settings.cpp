// libFuzzer target for the settings file: any bytes as the settings file,
// through the INI layer and the settings load and save, on a real file.
// Properties, each a crash when broken (libFuzzer keeps the input):
// - nothing crashes, and a file that is a regular file always reads;
// - load, save, load is a fixed point: the second load gives the settings of
//   the first, and a second save writes the same bytes;
// - the INI layer's own rewrite keeps every line but empty ones, only the
//   blanks around "=" gone, and read again it rewrites to the same bytes;
// - every comment line survives a save, and so does every key a read can
//   reach other than the five the save writes;
// - no temporary file is left beside the settings file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include "settings/ini_file.h"
#include "settings/settings_store.h"

namespace {

[[noreturn]] void Broken(const char *property)
{
    std::fprintf(stderr, "fuzz_settings: property broken: %s\n", property);
    std::abort();
}

void Check(bool holds, const char *property)
{
    if (!holds)
        Broken(property);
}

// One folder for the whole run, in memory where the system has it.
const QString &sFolder()
{
    static const QString folderL = [] {
        const QString baseL = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                        : QDir::tempPath();
        const QString pathL = baseL + QStringLiteral("/qvr264-fuzz-") + QString::number(::getpid());
        QDir().mkpath(pathL);
        std::atexit([] { QDir(sFolder()).removeRecursively(); });
        return pathL;
    }();
    return folderL;
}

void PutFile(const QString &path, const QByteArray &bytes)
{
    QFile fileL(path);
    Check(fileL.open(QIODevice::WriteOnly | QIODevice::Truncate), "the test file can be written");
    Check(fileL.write(bytes) == bytes.size(), "the test file can be written");
}

QByteArray baFile(const QString &path)
{
    QFile fileL(path);
    Check(fileL.open(QIODevice::ReadOnly), "the saved file can be read");
    return fileL.readAll();
}

// The text of a file's bytes as a person would read them: a leading mark
// dropped, UTF-8 where valid, Latin-1 otherwise.
QString sText(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoderL(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless
                                                      | QStringDecoder::Flag::ConvertInitialBom);
    const QString textL = decoderL(bytes);
    return decoderL.hasError() ? QString::fromLatin1(bytes) : textL;
}

QString sTrimmed(QString text)
{
    const auto blankL = [](QChar c) { return c.unicode() <= u' ' || c.unicode() == 0x7F; };
    while (!text.isEmpty() && blankL(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && blankL(text.back()))
        text.chop(1);
    return text;
}

// The text's non-empty lines, trimmed, and key lines (those after the first
// header that hold "=" and are no comment) without the blanks around "=".
QStringList NormalLines(const QString &text)
{
    QStringList linesL;
    bool boInSectionL = false;
    for (const QString &rawL : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        const QString lineL = sTrimmed(rawL);
        if (lineL.isEmpty())
            continue;
        const bool boHeaderL = lineL.size() >= 2 && lineL.startsWith(QLatin1Char('['))
                               && lineL.endsWith(QLatin1Char(']'));
        boInSectionL = boInSectionL || boHeaderL;
        const qsizetype iEqualsL = lineL.indexOf(QLatin1Char('='));
        if (boHeaderL || !boInSectionL || lineL.startsWith(QLatin1Char(';')) || iEqualsL < 0)
            linesL << lineL;
        else
            linesL << sTrimmed(lineL.left(iEqualsL)) + QLatin1Char('=')
                          + sTrimmed(lineL.mid(iEqualsL + 1));
    }
    return linesL;
}

// How often each comment line stands in the text.
std::map<QString, int> CommentLines(const QString &text)
{
    std::map<QString, int> countL;
    for (const QString &lineL : NormalLines(text)) {
        if (lineL.startsWith(QLatin1Char(';')))
            ++countL[lineL];
    }
    return countL;
}

bool boWrittenBySave(const QString &section, const QString &key)
{
    static const QStringList kWrittenL = {
        QStringLiteral("port/number"), QStringLiteral("port/adaptertype"),
        QStringLiteral("chip/id-chip a"), QStringLiteral("timings/tture conversion allowance"),
        QStringLiteral("view/show raw values")};
    // The layer folds ASCII letters only; so does this.
    QString sNameL = section + QLatin1Char('/') + key;
    for (QChar &c : sNameL) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return kWrittenL.contains(sNameL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString pathL = sFolder() + QStringLiteral("/QVR264ini.txt");
    const QByteArray inputL(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    PutFile(pathL, inputL);

    try {
        const TIniFile originalL(pathL);
        // The layer's own rewrite is a fixed point too.
        const QByteArray rewrittenL = originalL.baContents();
        Check(NormalLines(sText(rewrittenL)) == NormalLines(sText(inputL)),
              "a rewrite keeps every line, only empty lines and blanks around = gone");
        PutFile(pathL, rewrittenL);
        Check(TIniFile(pathL).baContents() == rewrittenL, "a rewrite rewrites to itself");
        PutFile(pathL, inputL);

        const TSettings firstL = udrReadSettings(pathL);
        WriteSettings(pathL, firstL);
        const QByteArray savedL = baFile(pathL);
        const TSettings secondL = udrReadSettings(pathL);
        Check(secondL == firstL, "load, save, load gives the settings of the first load");
        WriteSettings(pathL, secondL);
        Check(baFile(pathL) == savedL, "a second save writes the same bytes");

        Check(CommentLines(sText(inputL)) == CommentLines(sText(savedL)),
              "every comment line survives a save");
        const TIniFile afterL(pathL);
        for (const QString &sectionL : originalL.ReadSections()) {
            for (const QString &keyL : originalL.ReadSection(sectionL)) {
                if (boWrittenBySave(sectionL, keyL))
                    continue;
                const QString sMissingL = QStringLiteral("\x01(missing)");
                Check(afterL.ReadString(sectionL, keyL, sMissingL)
                          == originalL.ReadString(sectionL, keyL, sMissingL),
                      "every other key survives a save with its value");
            }
        }
    } catch (const IniFileError &e) {
        std::fprintf(stderr, "fuzz_settings: %s\n", e.what());
        Broken("a regular file reads and saves");
    }
    Check(QDir(sFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).size() == 1,
          "no temporary file is left");
    return 0;
}
