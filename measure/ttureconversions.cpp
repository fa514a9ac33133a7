#include "measure/ttureconversions.h"

namespace {

using tmex::thermometer::kFamilyDs18b20;
using tmex::thermometer::kFamilyDs18s20;

// Hundredths of a degree for each sixteenth. The values are the ones the
// program has always shown, not a rounding rule: 3 gives 18, 5 gives 32.
constexpr uint8_t kSixteenthsToHundredths[16] = {0,  6,  12, 18, 25, 32, 38, 44,
                                                 50, 56, 62, 68, 75, 82, 88, 94};

}  // namespace

uint16_t wRawTtureToCentiK(uint8_t bTtureLo, uint8_t bTtureHi, uint8_t bChipFam)
{
    int32_t liTmpL = 0;
    if (bChipFam == kFamilyDs18s20) {
        // Half degrees in the low byte; the high byte is only a sign.
        const uint8_t bHths = (bTtureLo & 0x01) ? 50 : 0;
        if (bTtureHi == 0xFF) {
            bTtureLo = static_cast<uint8_t>(~bTtureLo + 1);
            liTmpL = -((bTtureLo / 2) * 100 + bHths);
        } else {
            liTmpL = (bTtureLo / 2) * 100 + bHths;
        }
    } else if (bChipFam == kFamilyDs18b20) {
        uint16_t wTmpL = static_cast<uint16_t>(bTtureHi * 256 + bTtureLo);
        // Only the five sign-extension bits mark a negative reading; a value
        // with just bit 15 set counts as positive and wraps.
        const bool boNegativeL = (wTmpL & 0xF800) == 0xF800;
        if (boNegativeL)
            wTmpL = static_cast<uint16_t>(~wTmpL + 1);
        const uint8_t bHths = kSixteenthsToHundredths[wTmpL & 0x0F];
        liTmpL = (wTmpL / 16) * 100 + bHths;
        if (boNegativeL)
            liTmpL = -liTmpL;
    } else {
        return kUnsupportedFamilyCentiK;
    }
    return static_cast<uint16_t>(liTmpL + kZeroCelsiusCentiK);
}

QString sTtureCfrmCentiK(uint16_t wTture)
{
    const bool boNegativeL = wTture < kZeroCelsiusCentiK;
    const int n = boNegativeL ? kZeroCelsiusCentiK - wTture : wTture - kZeroCelsiusCentiK;
    QString sTmpL = QString::number(n);
    if (sTmpL.size() < 2)
        sTmpL.prepend(QLatin1Char('0'));
    QString sTmpL1 = sTmpL.left(sTmpL.size() - 2) + QLatin1Char('.') + sTmpL.right(2);
    if (sTmpL1.startsWith(QLatin1Char('.')))
        sTmpL1.prepend(QLatin1Char('0'));
    if (boNegativeL)
        sTmpL1.prepend(QLatin1Char('-'));
    return sTmpL1;
}
