// One line of the log: a chip, what its read gave, and when.
#ifndef TOOLS_LOG_READING_H
#define TOOLS_LOG_READING_H

#include <chrono>
#include <cstdint>

#include "local_ds18x20.h"
#include "tmexdriver/link/link.h"

namespace qvr264log {

enum class ReadingStatus {
    Ok,
    Crc,      // the scratchpad's CRC was wrong on every try
    Missing,  // the chip did not answer
    PowerOn,  // 85 °C read after the conversion: the chip did not convert
    Fault,    // the adapter failed or is gone
};
// "ok", "crc", "missing", "power-on", "fault".
const char *statusText(ReadingStatus status);

struct Reading {
    std::chrono::system_clock::time_point time;  // when the conversion began
    tmex::Rom rom{};  // all zero: a fault line that names no chip
    ReadingStatus status = ReadingStatus::Fault;
    Temperature temperature;  // meaningful for Ok only
    int driverResult = 0;     // the failing call's result, for Fault
    bool hasChip() const { return rom[0] != 0; }
};

}  // namespace qvr264log

#endif
