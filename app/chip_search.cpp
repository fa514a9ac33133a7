#include "app/chip_search.h"

#include <array>
#include <memory>

#include "driver_support/tmex_support.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"

namespace {

QString sFamilyName(uint8_t bFamily)
{
    if (const char *nameL = tmex::thermometer::familyName(bFamily))
        return QString::fromLatin1(nameL);
    return QStringLiteral("family $")
           + QString::number(bFamily, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

}  // namespace

TChipSearch udrSearchChips(int32_t liSession)
{
    TChipSearch searchL;
    const auto bufferL = std::make_unique<uint8_t[]>(kTmexStateBufferSize);
    std::array<uint8_t, 8> romL{};
    bool boFirstL = true;
    for (;;) {
        const int16_t siResultL = tmex::sessionSearch(liSession, bufferL.get(), boFirstL, romL);
        boFirstL = false;
        if (siResultL < 0) {
            searchL.sFailure =
                sErrCodeToStr(0, siResultL) + QStringLiteral(" (driver result %1)").arg(siResultL);
            break;
        }
        if (siResultL == 0)
            break;
        if (int(searchL.chips.size()) == kMostChipsListed) {
            searchL.boMore = true;
            break;
        }
        searchL.chips.push_back({QString::fromStdString(tmex::chipIdBoxForm(romL)),
                                 sFamilyName(romL[0]),
                                 romL[0] == tmex::thermometer::kFamilyDs18b20});
    }
    return searchL;
}
