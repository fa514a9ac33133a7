// What qvr264-chip does on the wire once its request is read: for each chip,
// what its scratchpad holds, a recall from EEPROM, the new resolution and
// thresholds written and read back, the copy into EEPROM proved by a recall,
// its power and a fresh temperature. A write or copy the chip does not keep
// is undone (its earlier settings written back and read back), so a failure
// leaves the chip as it was.
#ifndef COMMANDS_CHIP_CHIP_RUN_H
#define COMMANDS_CHIP_CHIP_RUN_H

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/chip/chip_request.h"
#include "tmexdriver/client/ds18x20_settings.h"

namespace chipcmd {

// Exit statuses, the scan's where they mean the same.
enum ChipExit {
    kChipOk = 0,
    kChipMissing = 1,  // a chip did not answer
    kChipError = 2,    // a bad argument, a failed call, a write or copy not kept
    kChipShorted = 3,  // the 1-Wire line is shorted
};

enum class ChipStatus {
    Ok,
    PowerOn,  // read, but 85 °C: the conversion may not have run
    Missing,
    Shorted,
    Error
};
const char *statusWord(ChipStatus status);  // "ok", "power-on", "missing", "short", "error"

struct ChipOutcome {
    tmex::Rom rom{};
    ChipStatus status = ChipStatus::Error;
    std::optional<tmex::client::ThermometerSettings> settings;  // as read back last
    std::optional<tmex::client::PowerSupply> power;
    std::optional<double> celsius;
    bool recalled = false;
    bool written = false;  // the new settings were written and read back
    bool saved = false;    // copied into EEPROM and proved by a recall
    std::string failure;   // why the chip is not Ok; "" when it is
};

struct RunHooks {
    tmex::client::Wait wait;  // the conversion and copy waits; sleeps by default
    // Between a write and its read-back, for a test that takes the chip away.
    std::function<void()> afterWrite;
};

std::vector<ChipOutcome> runChipRequest(const ChipRequest &request, std::string &sessionFailure,
                                        const RunHooks &hooks = {});

// The outcomes as lines for a person, or one JSON object a chip a line.
void printOutcomes(const std::vector<ChipOutcome> &outcomes, bool json, std::FILE *out);

int exitFor(const std::vector<ChipOutcome> &outcomes);

}  // namespace chipcmd

#endif
