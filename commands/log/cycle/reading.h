// One line of the log: a chip, what its read gave, and when.
#ifndef COMMANDS_LOG_CYCLE_READING_H
#define COMMANDS_LOG_CYCLE_READING_H

#include <chrono>
#include <cstdint>
#include <optional>

#include "tmexdriver/client/chip_reading.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/link.h"

namespace qvr264log {

// A conversion's result as the log writes it.
struct Temperature {
    int32_t sixteenths = 0;  // 1/16 °C, the finest step of every family
    int bits = 12;           // the step written: 9 (0.5 °C) to 12 (0.0625 °C)
};

// The scratchpad's temperature. The DS18S20's half degree, refined by its
// counters, comes in sixteenths, so it is written at 12 bits.
Temperature temperatureFromScratchpad(const tmex::ds18x20::FamilyInfo &family,
                                      const tmex::ds18x20::Scratchpad &scratchpad);

// The alarm thresholds TL and TH a chip's scratchpad held, whole °C.
struct AlarmThresholds {
    int low = 0;
    int high = 0;
};

// A line's status, as the reading engine gives it (never NotAThermometer:
// the logger keeps thermometers only).
using ReadingStatus = tmex::client::ChipStatus;
// "ok", "crc", "missing", "power-on", "fault", "short".
inline const char *statusText(ReadingStatus status)
{
    return tmex::client::statusWord(status);
}

// What Read Power Supply said of a chip.
using PowerSupply = tmex::client::PowerSupply;

struct Reading {
    std::chrono::system_clock::time_point time;  // when the conversion began
    tmex::Rom rom{};                             // all zero: a fault line that names no chip
    ReadingStatus status = ReadingStatus::Fault;
    Temperature temperature;                    // meaningful for Ok only
    int driverResult = 0;                       // the failing call's result, for Fault
    int crcRetries = 0;                         // reads with a bad CRC that this one tried again
    PowerSupply power = PowerSupply::Unknown;   // asked once per chip, when a hook wants it
    std::optional<AlarmThresholds> thresholds;  // with a good scratchpad (ok, power-on)
    // With ok: the temperature at or below TL or at or above TH, the
    // comparison the chip makes for its own alarm flag.
    std::optional<bool> alarm;
    bool hasChip() const { return rom[0] != 0; }
};

// The thresholds of a good scratchpad into `reading`, and its alarm where
// the reading is ok (the power-on value is no conversion the chip compared).
void alarmFromScratchpad(const tmex::ds18x20::FamilyInfo &family,
                         const tmex::ds18x20::Scratchpad &scratchpad, Reading &reading);

}  // namespace qvr264log

#endif
