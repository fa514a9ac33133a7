/*
 * Frames a copy of new content that is appended to a file, and on reading picks which content
 * counts. baJournalHeader builds the line put before the copy; baSavedContent searches for such
 * lines and has baCopyAt test each against its stated length and check. Both sides share the three
 * header strings, so they must change together.
 */
#include "settings/save_journal.h"

#include <cstdint>

namespace {

const QByteArray kHeadStart = "\n; qvr264 save: the next ";
const QByteArray kHeadMiddle = " bytes (check ";
const QByteArray kHeadEnd = ") replace everything above this line\n";

// FNV-1a, 64 bits: a write cut short or a page left out changes it.
QByteArray baCheck(const char *data, qsizetype size)
{
    uint64_t hashL = 0xcbf29ce484222325ULL;
    for (qsizetype i = 0; i < size; ++i) {
        hashL ^= static_cast<unsigned char>(data[i]);
        hashL *= 0x100000001b3ULL;
    }
    // Zero-padded because baCopyAt reads exactly 16 characters: a hash of 0xab becomes
    // 00000000000000ab.
    return QByteArray::number(static_cast<qulonglong>(hashL), 16).rightJustified(16, '0');
}

// The copy whose header starts at `at`, or a null array where it is not
// whole.
QByteArray baCopyAt(const QByteArray &bytes, qsizetype at)
{
    qsizetype pL = at + kHeadStart.size();
    qsizetype iDigitsL = 0;
    while (pL + iDigitsL < bytes.size() && iDigitsL < 19 && bytes[pL + iDigitsL] >= '0'
           && bytes[pL + iDigitsL] <= '9')
        ++iDigitsL;
    bool boOkL = false;
    // Nineteen digits can still exceed a qlonglong; the conversion then fails and the header is
    // rejected.
    const qlonglong iSizeL = bytes.mid(pL, iDigitsL).toLongLong(&boOkL);
    if (!boOkL || iDigitsL == 0)
        return {};
    pL += iDigitsL;
    if (bytes.mid(pL, kHeadMiddle.size()) != kHeadMiddle)
        return {};
    pL += kHeadMiddle.size();
    const QByteArray checkL = bytes.mid(pL, 16);
    pL += 16;
    if (bytes.mid(pL, kHeadEnd.size()) != kHeadEnd)
        return {};
    pL += kHeadEnd.size();
    if (iSizeL > bytes.size() - pL)
        return {};
    const qsizetype iLengthL = static_cast<qsizetype>(iSizeL);  // within the file, checked above
    if (checkL != baCheck(bytes.constData() + pL, iLengthL))
        return {};
    QByteArray copyL = bytes.mid(pL, iLengthL);
    // An empty copy is valid, but null means not whole to the caller.
    if (copyL.isNull())
        copyL = QByteArray("");
    return copyL;
}

}  // namespace

QByteArray baJournalHeader(const QByteArray &content)
{
    return kHeadStart + QByteArray::number(content.size()) + kHeadMiddle
           + baCheck(content.constData(), content.size()) + kHeadEnd;
}

QByteArray baSavedContent(const QByteArray &fileBytes)
{
    const qsizetype iFirstL = fileBytes.indexOf(kHeadStart);
    if (iFirstL < 0)
        return fileBytes;
    // Last first: a save over a file still holding an earlier copy appends a newer one; if that is
    // torn, the earlier one counts. At 0 the search stops, since a start of -1 would mean the end
    // again.
    for (qsizetype at = fileBytes.lastIndexOf(kHeadStart); at >= 0;
         at = at == 0 ? -1 : fileBytes.lastIndexOf(kHeadStart, at - 1)) {
        const QByteArray copyL = baCopyAt(fileBytes, at);
        if (!copyL.isNull())
            return copyL;
    }
    return fileBytes.left(iFirstL);
}
