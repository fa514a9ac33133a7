// What reading one thermometer gave, and the one sentence a user reads for
// each outcome. The reading engine, the single-chip reading and the
// commands (scan, logger) all describe a reading through these.
#ifndef TMEXDRIVER_CLIENT_CHIP_READING_H
#define TMEXDRIVER_CLIENT_CHIP_READING_H

#include <string>

#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/link.h"

namespace tmex::client {

enum class ChipStatus {
    Ok,
    Crc,              // the scratchpad failed its check on every try
    Missing,          // the chip did not answer
    PowerOn,          // 85 °C read after the conversion: the chip did not convert
    Fault,            // a driver call failed, or the adapter is gone
    Short,            // the adapter finds the 1-Wire line shorted
    NotAThermometer,  // not read: no DS18x20 family
};
// "ok", "crc", "missing", "power-on", "fault", "short", "not-a-thermometer".
const char *statusWord(ChipStatus status);

// What Read Power Supply said of a chip.
enum class PowerSupply {
    Unknown,
    External,
    Parasite
};

// The adapter's own words for a line it finds shorted, where it gives none.
extern const char kLineShorted[];

// "<what> failed (driver result <result>)": a call that failed, in the words
// every command uses.
std::string callFailure(const std::string &what, int result);

struct ChipReading {
    Rom rom{};
    const ds18x20::FamilyInfo *family = nullptr;  // null: not a thermometer
    ChipStatus status = ChipStatus::Fault;
    ds18x20::Scratchpad scratchpad{};  // the last one read
    ds18x20::ScratchpadCheck check = ds18x20::ScratchpadCheck::Good;
    double celsius = 0;        // with Ok and PowerOn (85)
    int crcRetries = 0;        // reads with a bad CRC that a later one tried again
    int driverResult = 0;      // with Fault: the failing call's result
    std::string failedStep;    // with Fault: "Read Scratchpad", ...
    std::string silentReason;  // with Missing: the driver's words when its reset found nobody
    bool read() const { return status == ChipStatus::Ok || status == ChipStatus::PowerOn; }
    // All zero bits: the line may be held low (a short since the conversion).
    bool heldLow() const { return check == ds18x20::ScratchpadCheck::AllZeros; }
};

// Judges nine bytes read off the line from a chip of `family`: its status
// (Ok, PowerOn or Crc), check and temperature into `reading`.
void judgeScratchpad(const ds18x20::FamilyInfo &family, const ds18x20::Scratchpad &pad,
                     ChipReading &reading);

// The reading for a user: "21.50 °C, scratchpad CRC ok", or why there is none.
std::string describe(const ChipReading &reading);

}  // namespace tmex::client

#endif
