// The thermometers of one network read with a single conversion: Skip ROM
// and Convert T reach every chip at once (with the strong pull-up when one
// of them is parasite powered), one conversion wait, then each scratchpad
// read by Match ROM and checked. Through the driver's calls alone, so the
// same on every adapter type.
#ifndef COMMANDS_SCAN_SCAN_READING_H
#define COMMANDS_SCAN_SCAN_READING_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tmexdriver/client/session.h"
#include "tmexdriver/link/link.h"

namespace scan {

enum class ChipStatus {
    Ok,
    PowerOn,          // 85 °C: the conversion may not have run
    Crc,              // the scratchpad failed its check
    Missing,          // the chip did not answer
    Shorted,          // the line is shorted: nothing answers
    Fault,            // a driver call failed
    NotAThermometer,  // not read: no DS18x20 family
};
const char *statusWord(ChipStatus status);  // "ok", "power-on", "crc", ...

struct ChipReading {
    tmex::Rom rom{};
    ChipStatus status = ChipStatus::NotAThermometer;
    double celsius = 0;  // with Ok and PowerOn (85)
    std::string text;    // the listing's words: "21.50 °C, scratchpad CRC ok", or why not
};

struct ConversionOptions {
    // The longest conversion (750 ms at 12 bits) and a margin.
    std::chrono::milliseconds wait{760};
    // Sleeps by default; a benchmark or test may wait otherwise.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// One reading per ROM, in the order given; ROMs of other families come back
// NotAThermometer without a call. `note` receives a sentence for the user
// when the line as a whole needs one (a parasite chip but no strong pull-up).
std::vector<ChipReading> readThermometers(tmex::client::Session &session,
                                          const std::vector<tmex::Rom> &roms,
                                          const ConversionOptions &options,
                                          const std::function<void(const std::string &)> &note);

// Whether the line is shorted now (the access calls give 0 for a short as
// for an absent chip): what the latest reset said, or where it saw a
// presence pulse (the line may have failed since), a new set-up's answer.
bool lineShorted(tmex::client::Session &session);

}  // namespace scan

#endif
