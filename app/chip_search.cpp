#include "app/chip_search.h"

#include <memory>

#include "measure/ttureconversions.h"
#include "onewire/IBTMEXPW.h"
#include "onewire/tmex_support.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/session_search.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

QString sFamilyName(uint8_t bFamily)
{
    if (const tmex::ds18x20::FamilyInfo *infoL = tmex::ds18x20::findFamily(bFamily))
        return QString::fromLatin1(infoL->name);
    return QStringLiteral("family $") + QString::number(bFamily, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

}  // namespace

TChipSearch udrSearchChips(int32_t liSession)
{
    TChipSearch searchL;
    const auto bufferL = std::make_unique<uint8_t[]>(kTmexStateBufferSize);
    tmex::Rom romL{};
    bool boFirstL = true;
    for (;;) {
        const int16_t siResultL = tmex::sessionSearch(liSession, bufferL.get(), boFirstL, romL);
        boFirstL = false;
        if (siResultL < 0) {
            searchL.sFailure = sErrCodeToStr(0, siResultL) + QStringLiteral(" (driver result %1)").arg(siResultL);
            break;
        }
        if (siResultL == 0)
            break;
        if (int(searchL.chips.size()) == kMostChipsListed) {
            searchL.boMore = true;
            break;
        }
        searchL.chips.push_back({QString::fromStdString(tmex::sim::chipIdFromRom(romL)), sFamilyName(romL[0]),
                                 romL[0] == kFamilyDs18b20});
    }
    return searchL;
}
