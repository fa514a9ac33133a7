#include "common/text/str_to_int.h"

#include <limits>

namespace {

bool boIsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

int iHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

bool boStrToInt(const QString &s, bool boHexAllowed, bool boBlanksAllowed, int32_t &value)
{
    qsizetype iFirstL = 0;
    qsizetype iEndL = s.size();
    while (boBlanksAllowed && iFirstL < iEndL && boIsBlank(s[iFirstL]))
        ++iFirstL;
    while (boBlanksAllowed && iEndL > iFirstL && boIsBlank(s[iEndL - 1]))
        --iEndL;
    if (iFirstL == iEndL)
        return false;

    // The magnitude is gathered in 64 bits, so one limit test per digit is
    // enough to refuse anything beyond 32 signed bits.
    int64_t llMagL = 0;
    bool boNegativeL = false;
    qsizetype i = iFirstL;
    if (boHexAllowed && s[i] == QLatin1Char('$')) {
        ++i;
        if (i == iEndL)
            return false;
        for (; i < iEndL; ++i) {
            const int iDigitL = iHexDigit(s[i]);
            if (iDigitL < 0)
                return false;
            llMagL = llMagL * 16 + iDigitL;
            if (llMagL > std::numeric_limits<int32_t>::max())
                return false;
        }
    } else {
        if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')) {
            boNegativeL = s[i] == QLatin1Char('-');
            ++i;
        }
        if (i == iEndL)
            return false;
        const int64_t llLimitL = boNegativeL ? -int64_t(std::numeric_limits<int32_t>::min())
                                             : int64_t(std::numeric_limits<int32_t>::max());
        for (; i < iEndL; ++i) {
            const char16_t u = s[i].unicode();
            if (u < '0' || u > '9')
                return false;
            llMagL = llMagL * 10 + (u - '0');
            if (llMagL > llLimitL)
                return false;
        }
    }
    value = static_cast<int32_t>(boNegativeL ? -llMagL : llMagL);
    return true;
}

}  // namespace

bool TryStrToInt(const QString &s, int32_t &value)
{
    return boStrToInt(s, true, false, value);
}

bool TryDecStrToInt(const QString &s, int32_t &value)
{
    return boStrToInt(s, false, true, value);
}

int32_t StrToInt(const QString &s)
{
    int32_t liValueL = 0;
    if (!TryStrToInt(s, liValueL))
        throw EConvertError(
            (QLatin1Char('"') + s + QStringLiteral("\" is an invalid integer")).toStdString());
    return liValueL;
}
