// The thermometer facts of tmex_extensions.h, taken from the device layer
// and the CRC layer, so that a caller of the eight calls sees neither.
#include <algorithm>

#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

namespace tmex::thermometer {

const uint8_t kConvertT = ds18x20::kConvertT;
const uint8_t kReadScratchpad = ds18x20::kReadScratchpad;
const uint8_t kFamilyDs18b20 = ds18x20::kFamilyDs18b20;
const uint8_t kFamilyDs18s20 = ds18x20::kFamilyDs18s20;

const char *familyName(uint8_t familyCode)
{
    const ds18x20::FamilyInfo *info = ds18x20::findFamily(familyCode);
    return info ? info->name : nullptr;
}

uint8_t crc8(const uint8_t *data, size_t len)
{
    return tmex::crc8(data, len);
}

Check checkScratchpad(const uint8_t *bytes, size_t count)
{
    if (count != ds18x20::kScratchpadSize)
        return Check::CrcMismatch;
    ds18x20::Scratchpad pad{};
    std::copy(bytes, bytes + count, pad.begin());
    switch (ds18x20::checkScratchpad(pad)) {
    case ds18x20::ScratchpadCheck::Good: return Check::Good;
    case ds18x20::ScratchpadCheck::AllZeros: return Check::AllZeros;
    case ds18x20::ScratchpadCheck::CrcMismatch: break;
    }
    return Check::CrcMismatch;
}

}  // namespace tmex::thermometer
