// What the logger needs to know of the DS18x20 thermometer families, kept
// in this one file until the driver's device layer offers it.
#ifndef TOOLS_LOG_LOCAL_DS18X20_H
#define TOOLS_LOG_LOCAL_DS18X20_H

#include <chrono>
#include <cstdint>

#include "tmexdriver/link/link.h"
#include "tmexdriver/network/crc8.h"

namespace qvr264log {

enum : uint8_t {
    kFamilyDs18s20 = 0x10,
    kFamilyDs1822 = 0x22,
    kFamilyDs18b20 = 0x28,
    kFamilyDs1825 = 0x3B,
    kFamilyDs28ea00 = 0x42,
};

enum : uint8_t {
    kConvertT = 0x44,
    kReadScratchpad = 0xBE,
    kReadPowerSupply = 0xB4,
    kReadSlots = 0xFF,
};

constexpr int kScratchpadSize = 9;
using Scratchpad = uint8_t[kScratchpadSize];

inline bool isThermometerFamily(uint8_t family)
{
    return family == kFamilyDs18s20 || family == kFamilyDs1822 || family == kFamilyDs18b20
           || family == kFamilyDs1825 || family == kFamilyDs28ea00;
}

// A conversion's result as the logger keeps it.
struct Temperature {
    int32_t sixteenths = 0;  // 1/16 °C, the finest step of every family
    int bits = 12;           // resolution: 9 (0.5 °C) to 12 (0.0625 °C)
    bool powerOnValue = false;  // the register the chip holds before any conversion
};

inline bool scratchpadCrcOk(const Scratchpad pad)
{
    return tmex::crc8(pad, kScratchpadSize - 1) == pad[kScratchpadSize - 1];
}

// Nine 1 bits in a row: no chip drove the line during the read.
inline bool scratchpadAllOnes(const Scratchpad pad)
{
    for (int i = 0; i < kScratchpadSize; ++i)
        if (pad[i] != 0xFF)
            return false;
    return true;
}

inline Temperature decodeScratchpad(uint8_t family, const Scratchpad pad)
{
    const int16_t reg = int16_t(pad[0] | (pad[1] << 8));
    Temperature t;
    if (family == kFamilyDs18s20) {
        // Half degrees; the family has no resolution setting.
        t.sixteenths = int32_t(reg) * 8;
        t.bits = 9;
        t.powerOnValue = reg == 0x00AA;
        return t;
    }
    t.bits = 9 + ((pad[4] >> 5) & 3);
    // Below 12 bits the lowest register bits are undefined.
    const int32_t undefined = (1 << (12 - t.bits)) - 1;
    t.sixteenths = int32_t(reg) & ~undefined;
    t.powerOnValue = reg == 0x0550;
    return t;
}

// How long a conversion at `bits` takes at most; the DS18S20 always 750 ms.
inline std::chrono::microseconds conversionTime(uint8_t family, int bits)
{
    if (family == kFamilyDs18s20 || bits < 9 || bits > 12)
        return std::chrono::microseconds(750000);
    return std::chrono::microseconds(93750 << (bits - 9));
}

inline const char *familyName(uint8_t family)
{
    switch (family) {
    case kFamilyDs18s20: return "DS18S20";
    case kFamilyDs1822: return "DS1822";
    case kFamilyDs18b20: return "DS18B20";
    case kFamilyDs1825: return "DS1825";
    case kFamilyDs28ea00: return "DS28EA00";
    default: return "unknown";
    }
}

}  // namespace qvr264log

#endif
