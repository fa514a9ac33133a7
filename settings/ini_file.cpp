#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include "settings/file_replace.h"
#include "settings/save_journal.h"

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

// The value as the file holds it, so that reading gives it back: a line
// break, which would end the key line, becomes a blank; a value that reading
// would change (blanks at its ends, a pair of quotes around it) goes in
// double quotes, which reading takes off again.
QString sValueForFile(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (sTrimBlanks(value) != value || boInMatchingQuotes(value))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString sSystemReason(int iErrno)
{
    return QString::fromLocal8Bit(std::strerror(iErrno));
}

[[noreturn]] void ThrowFileError(const char *sWhat, const QString &path, const QString &reason)
{
    const QString sMsgL =
        QStringLiteral("Cannot %1 the file \"%2\": %3").arg(QLatin1String(sWhat), path, reason);
    throw IniFileError(sMsgL.toStdString(), true, reason.toStdString());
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
    // A save in place that was cut short leaves its copy behind.
    bytesL = baSavedContent(bytesL);

    if (bytesL.startsWith(kUtf8Bom)) {
        boBom = true;
        bytesL.remove(0, kUtf8Bom.size());
    }
    // Only the mark at the very start is one; the decoder is told to keep
    // any other, which it would otherwise drop where it starts the bytes
    // left (a second mark), changing the text between two reads.
    QStringDecoder decoderL(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless
                                                      | QStringDecoder::Flag::ConvertInitialBom);
    QString sTextL = decoderL(bytesL);
    if (decoderL.hasError())
        sTextL = QString::fromLatin1(bytesL);

    // CR LF, LF and CR all end a line; the empty lines between them go.
    qsizetype iStartL = 0;
    for (qsizetype i = 0; i <= sTextL.size(); ++i) {
        if (i == sTextL.size() || sTextL[i] == QLatin1Char('\r')
            || sTextL[i] == QLatin1Char('\n')) {
            AddLine(sTrimBlanks(sTextL.mid(iStartL, i - iStartL)));
            iStartL = i + 1;
        }
    }
}

void TIniFile::Data::AddLine(const QString &sLine)
{
    if (sLine.isEmpty())
        return;
    if (sLine.size() >= 2 && sLine.front() == QLatin1Char('[')
        && sLine.back() == QLatin1Char(']')) {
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

QByteArray TIniFile::baContents() const
{
    const Data *d = d_.get();
    QByteArray bytesL = d->boBom ? kUtf8Bom : QByteArray();
    const auto addL = [&bytesL](const QString &sLine) {
        bytesL += sLine.toUtf8();
        bytesL += kCrLf;
    };
    for (const TIniLine &lineL : d->preamble)
        addL(lineL.sText);
    for (size_t i = 0; i < d->sections.size(); ++i) {
        if (i > 0)
            addL(QString());
        addL(QLatin1Char('[') + d->sections[i].sName + QLatin1Char(']'));
        for (const TIniLine &lineL : d->sections[i].lines)
            addL(lineL.boKey ? lineL.sText + QLatin1Char('=') + lineL.sValue : lineL.sText);
    }
    // A U+FEFF that now starts the file would be read back as a mark; one
    // in front keeps it the character it is.
    if (!d->boBom && bytesL.startsWith(kUtf8Bom))
        bytesL.prepend(kUtf8Bom);
    return bytesL;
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
}

void TIniFile::UpdateFile() const
{
    ReplaceFileWhole(d_->sPath, baContents());
}

QStringList TIniFile::ReadSections() const
{
    QStringList namesL;
    for (const TIniSection &sectionL : d_->sections) {
        if (pFindSection(std::as_const(d_->sections), sectionL.sName) == &sectionL)
            namesL << sectionL.sName;
    }
    return namesL;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList namesL;
    const TIniSection *sectionL = pFindSection(std::as_const(d_->sections), section);
    if (!sectionL)
        return namesL;
    for (const TIniLine &lineL : sectionL->lines) {
        if (lineL.boKey && pFindKey(sectionL->lines, lineL.sText) == &lineL)
            namesL << lineL.sText;
    }
    return namesL;
}
