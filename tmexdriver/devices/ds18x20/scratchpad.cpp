#include "tmexdriver/devices/ds18x20/scratchpad.h"

#include <algorithm>
#include <cmath>

#include "tmexdriver/crc/crc8.h"

namespace tmex::ds18x20 {

int16_t powerOnRegister(TemperatureFormat format)
{
    return format == TemperatureFormat::HalfDegree ? kPowerOnHalfDegrees : kPowerOnSixteenths;
}

int resolutionFromConfiguration(uint8_t configuration)
{
    return kMinResolutionBits + ((configuration >> 5) & 3);
}

uint8_t configurationFor(int resolutionBits)
{
    const int bits = std::clamp(resolutionBits, kMinResolutionBits, kMaxResolutionBits);
    return uint8_t(((bits - kMinResolutionBits) << 5) | 0x1F);
}

int resolutionBits(const FamilyInfo &family, const Scratchpad &scratchpad)
{
    return family.configurableResolution ? resolutionFromConfiguration(scratchpad[kConfiguration])
                                         : kMinResolutionBits;
}

std::chrono::microseconds conversionTime(const FamilyInfo &family, int resolutionBits)
{
    const int bits = family.configurableResolution
                         ? std::clamp(resolutionBits, kMinResolutionBits, kMaxResolutionBits)
                         : kMaxResolutionBits;
    return std::chrono::microseconds(93750) * (1 << (bits - kMinResolutionBits));
}

ScratchpadCheck checkScratchpad(const Scratchpad &scratchpad)
{
    if (std::all_of(scratchpad.begin(), scratchpad.end(), [](uint8_t b) { return b == 0; }))
        return ScratchpadCheck::AllZeros;
    if (crc8(scratchpad.data(), kCrc) != scratchpad[kCrc])
        return ScratchpadCheck::CrcMismatch;
    return ScratchpadCheck::Good;
}

int16_t temperatureRegister(const Scratchpad &scratchpad)
{
    return int16_t(scratchpad[kTemperatureLsb] | (scratchpad[kTemperatureMsb] << 8));
}

double celsius(const FamilyInfo &family, const Scratchpad &scratchpad)
{
    const int reg = temperatureRegister(scratchpad);
    if (family.format == TemperatureFormat::HalfDegree) {
        const int countPerC = scratchpad[kCountPerC];
        if (countPerC == 0)
            return reg / 2.0;
        // The half-degree bit is dropped (rounding down, also below zero),
        // then COUNT_REMAIN says how far into the degree the count stopped.
        const int whole = (reg - (reg & 1)) / 2;
        return whole - 0.25 + double(countPerC - scratchpad[kCountRemain]) / countPerC;
    }
    const int undefinedBits = kMaxResolutionBits - resolutionBits(family, scratchpad);
    const int mask = ~((1 << undefinedBits) - 1);
    return (reg & mask) / 16.0;
}

bool holdsPowerOnValue(const FamilyInfo &family, const Scratchpad &scratchpad)
{
    return temperatureRegister(scratchpad) == powerOnRegister(family.format);
}

bool outsideAlarmThresholds(const FamilyInfo &family, const Scratchpad &scratchpad)
{
    // Rounded down below zero too, as the chip's comparison of the
    // register's upper bits does: -0.5 °C is -1.
    const double steps = family.format == TemperatureFormat::HalfDegree ? 2 : 16;
    const int whole = int(std::floor(temperatureRegister(scratchpad) / steps));
    return whole >= int8_t(scratchpad[kAlarmHigh]) || whole <= int8_t(scratchpad[kAlarmLow]);
}

}  // namespace tmex::ds18x20
