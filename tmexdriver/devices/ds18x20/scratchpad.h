// The DS18x20 scratchpad: its nine bytes, their check, and what they say
// (temperature, resolution), with the times and values that go with them.
#ifndef TMEXDRIVER_DEVICES_DS18X20_SCRATCHPAD_H
#define TMEXDRIVER_DEVICES_DS18X20_SCRATCHPAD_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "tmexdriver/devices/ds18x20/families.h"

namespace tmex::ds18x20 {

constexpr size_t kScratchpadSize = 9;
using Scratchpad = std::array<uint8_t, kScratchpadSize>;

// Byte by byte, as Read Scratchpad sends them.
enum ScratchpadByte : size_t {
    kTemperatureLsb = 0,
    kTemperatureMsb = 1,
    kAlarmHigh = 2,      // TH, or user byte 1
    kAlarmLow = 3,       // TL, or user byte 2
    kConfiguration = 4,  // resolution in bits 6..5; reserved on the DS18S20
    kReserved5 = 5,
    kCountRemain = 6,  // DS18S20; reserved on the others
    kCountPerC = 7,    // DS18S20; reserved on the others
    kCrc = 8           // CRC8 of bytes 0..7
};

// Fixed contents of the bytes the chips do not use.
constexpr uint8_t kReservedFF = 0xFF;      // byte 5 (and byte 4 of the DS18S20)
constexpr uint8_t kReserved6 = 0x0C;       // byte 6 of the 1/16-degree families
constexpr uint8_t kReserved7 = 0x10;       // byte 7 of the 1/16-degree families
constexpr uint8_t kCountPerCValue = 0x10;  // the DS18S20's COUNT_PER_C

// At power-on the register holds 85 °C until a conversion has run, and the
// DS18S20's COUNT_REMAIN holds 0x0C.
constexpr int16_t kPowerOnSixteenths = 0x0550;
constexpr int16_t kPowerOnHalfDegrees = 0x00AA;
constexpr uint8_t kPowerOnCountRemain = 0x0C;
int16_t powerOnRegister(TemperatureFormat format);

// EEPROM as the chips are shipped: TH 75 °C, TL 70 °C, 12 bits.
constexpr uint8_t kFactoryAlarmHigh = 0x4B;
constexpr uint8_t kFactoryAlarmLow = 0x46;
constexpr uint8_t kFactoryConfiguration = 0x7F;

// Resolution: 9 to 12 bits, in bits 6..5 of the configuration byte; the
// others read 1.
constexpr int kMinResolutionBits = 9;
constexpr int kMaxResolutionBits = 12;
int resolutionFromConfiguration(uint8_t configuration);

// The data bytes Write Scratchpad takes: TH, TL and, where the resolution
// can be set, the configuration byte.
inline size_t writeScratchpadBytes(const FamilyInfo &family)
{
    return family.configurableResolution ? 3 : 2;
}
uint8_t configurationFor(int resolutionBits);  // clamped to 9..12
// The resolution of a family's reading: 9 bits on the DS18S20 (COUNT_REMAIN
// refines it), else from the configuration byte.
int resolutionBits(const FamilyInfo &family, const Scratchpad &scratchpad);

// How long a conversion takes at most: 93.75 ms at 9 bits, doubling per
// bit; the DS18S20 always takes the 750 ms of 12 bits.
std::chrono::microseconds conversionTime(const FamilyInfo &family, int resolutionBits);
constexpr std::chrono::microseconds kLongestConversion{750000};

// A scratchpad read off the line: good, damaged (the CRC does not match), or
// all zeros (the line held low: the CRC of zeros is zero, so the CRC alone
// would pass it).
enum class ScratchpadCheck {
    Good,
    CrcMismatch,
    AllZeros
};
ScratchpadCheck checkScratchpad(const Scratchpad &scratchpad);

// Bytes 0 and 1 as the signed register.
int16_t temperatureRegister(const Scratchpad &scratchpad);

// The temperature in degrees Celsius. The 1/16-degree families' undefined
// low bits (below 12 bits of resolution) are dropped; the DS18S20's half
// degree is refined by COUNT_REMAIN.
double celsius(const FamilyInfo &family, const Scratchpad &scratchpad);

// The register still holds the power-on 85 °C: a conversion may not have run.
bool holdsPowerOnValue(const FamilyInfo &family, const Scratchpad &scratchpad);

// The comparison a chip makes for its alarm flag after each conversion: the
// register's whole degrees (rounded down, the fraction's bits left out) at or
// below TL, or at or above TH. The thresholds are the scratchpad's bytes 2
// and 3 as signed whole degrees.
bool outsideAlarmThresholds(const FamilyInfo &family, const Scratchpad &scratchpad);

}  // namespace tmex::ds18x20

#endif
