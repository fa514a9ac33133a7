// The chip ID text to the driver's ROM words, and the guarded byte read.
#include "driver_support/tmex_support.h"

#include "common/text/str_to_int.h"
#include "tmexdriver/api/IBTMEXPW.h"

namespace {
TTmexSupportFields udrFields;
}  // namespace

void RegisterTmexSupportFields(const TTmexSupportFields &fields)
{
    udrFields = fields;
}

void FillSIAROM(uint8_t bWhichChip)
{
    if (!udrFields.sChipID || !udrFields.siaROM)
        return;
    const QString &sIdL = udrFields.sChipID[bWhichChip];
    for (uint8_t bCount = 0; bCount <= 7; ++bCount) {
        // The text reads most significant byte first, so its first pair is
        // word 7 and its last pair, the family code, word 0. A short text
        // gives a short or empty pair, which does not convert.
        const QString sPairL = sIdL.mid(2 * bCount, 2);
        const int32_t liValueL = StrToInt(QStringLiteral("$") + sPairL);
        udrFields.siaROM[7 - bCount] = static_cast<int16_t>(liValueL);
    }
}

TudrTryTMEX0 udrTryTMTouchByteRead()
{
    TudrTryTMEX0 udrL;
    const int16_t siResultL =
        udrFields.liSessHdl ? TMTouchByte(*udrFields.liSessHdl, 0xFF) : int16_t(XINVALID_SESSION);
    if (siResultL < 0) {
        udrL.boFail = true;
        udrL.siResult = siResultL;
    } else {
        udrL.boFail = false;
        udrL.siResult = static_cast<int16_t>(siResultL & 0xFF);
    }
    return udrL;
}
