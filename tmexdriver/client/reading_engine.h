// The reading engine: every thermometer of one line read with a single
// conversion, in the fewest exchanges a back end can make of it.
//   1. The power question to the whole line (reset, Skip ROM, Read Power
//      Supply, a read slot): a parasite-powered chip holds the slot low, so
//      no chip that joined since the last search gets an unpowered Convert T.
//   2. Convert T to every chip at once (reset, Skip ROM, $44), the strong
//      pull-up armed with it only when a parasite chip answered.
//   3. The conversion wait, as long as the slowest chip's resolution needs;
//      how it waits the caller may set (a test moves a clock).
//   4. Per chip: reset, Match ROM, Read Scratchpad and the nine bytes,
//      checked; a bad CRC or a silent chip is tried again.
// Beside them, the power question to one chip, asked once and remembered
// until a search misses the chip. Each exchange is one tmex::sessionCommand,
// so a back end sends it as one message where it can; no reset is made only
// to see whether a chip is there (a scratchpad of nothing but 1 bits says so).
#ifndef TMEXDRIVER_CLIENT_READING_ENGINE_H
#define TMEXDRIVER_CLIENT_READING_ENGINE_H

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tmexdriver/client/chip_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/link/link.h"

namespace tmex::client {

// Waits a time out; false when the caller is being stopped.
using ConversionWait = std::function<bool(std::chrono::microseconds)>;

// What the power question to the whole line found.
struct LinePower {
    int driverResult = 0;   // negative: the question failed
    bool anyChip = false;   // something answered the reset
    bool parasite = false;  // a parasite-powered chip is on the line
};

// How a step before the reads ended.
struct StepResult {
    bool done = true;
    bool stopped = false;    // the wait was told to stop
    std::string failedStep;  // with a failure: "Convert T", ...
    int driverResult = 0;    // with a failure
    bool failed() const { return !done && !stopped; }
};

struct EngineOptions {
    // Waits out the conversion; false when the caller is being stopped.
    // Unset: sleeps.
    ConversionWait wait;
    // A sentence for the user about the line as a whole (a parasite chip
    // but no strong pull-up), said once.
    std::function<void(const std::string &)> note;
    // After a call failed in a chip's read: true when the session can go on
    // (the logger sets its adapter up again), and the read is tried again.
    // Unset: the read ends as a fault.
    std::function<bool()> recover;
    // Reads of one chip in all: a bad CRC or no answer is tried again.
    int readTries = 3;
};

class ReadingEngine {
public:
    explicit ReadingEngine(EngineOptions options = {});

    // Step 1.
    LinePower askLinePower(Session &session);
    // The wait for `roms`: the longest their last read resolutions need,
    // 750 ms for a chip not read yet.
    std::chrono::microseconds conversionWait(const std::vector<Rom> &roms) const;
    // Steps 2 and 3: Convert T as `power` needs it, the wait, the pull-up off.
    StepResult convertAll(Session &session, const LinePower &power, std::chrono::microseconds wait);
    // Step 4 for one chip (NotAThermometer without a call for other families).
    ChipReading readChip(Session &session, const Rom &rom);
    // Read Power Supply to `rom` alone, asked once (Unknown when the call
    // fails or nothing answers; asked again next time).
    PowerSupply chipPower(Session &session, const Rom &rom);
    // A search missed `rom`: what is remembered of it goes.
    void forgetChip(const Rom &rom);

    // Steps 1 to 4 over `roms` once, every reading in the order given.
    // Where a chip is silent or reads the line held low, a shorted line
    // (lineShorted) makes it and every later chip Short.
    std::vector<ChipReading> readAll(Session &session, const std::vector<Rom> &roms,
                                     std::chrono::microseconds wait);

private:
    struct Remembered {
        std::optional<int> bits;  // resolution last read
        PowerSupply power = PowerSupply::Unknown;
    };
    EngineOptions options_;
    std::map<Rom, Remembered> chips_;
    bool noPullupNoted_ = false;
};

// What a parasite-powered chip lives on through a conversion or an EEPROM
// copy: the strong pull-up switched on, `d` waited out, the pull-up off
// again. Where the adapter has no strong pull-up (`noPullup` then true) the
// wait is made all the same.
StepResult powerThrough(Session &session, std::chrono::microseconds d, const ConversionWait &wait,
                        bool &noPullup);

// Whether the latest reset found the line shorted; nullopt where only a new
// set-up can tell (it saw a presence pulse, the line may have failed since,
// or no reset was made).
std::optional<bool> shortFromLastReset();
// Whether the line is shorted now: the latest reset's word, else a new
// set-up's answer (the exchanges give 0 for a short as for an empty line).
bool lineShorted(Session &session);

// Search ROM (or, with `alarmOnly`, Alarm Search) over the whole line: the
// chips found, at most `most`, in search order. 0, or the search's negative
// result (the chips before it are kept).
int searchChips(Session &session, std::vector<Rom> &roms, size_t most, bool alarmOnly = false);

}  // namespace tmex::client

#endif
