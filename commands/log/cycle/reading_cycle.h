// One cycle of the logger, a sequence of named steps over the reading
// engine (tmexdriver/client/reading_engine.h): the adapter made ready, the
// power question to the whole line, the search when it is due, one Convert
// T for every thermometer (with the strong pull-up when a chip is parasite
// powered), then each scratchpad, a bad CRC tried twice more, each line
// handed on as soon as its chip is read. Works through the driver's calls
// alone, so on any adapter type. Where nothing answers, the adapter is asked
// whether the line is shorted, and then every chip's line says so.
#ifndef COMMANDS_LOG_CYCLE_READING_CYCLE_H
#define COMMANDS_LOG_CYCLE_READING_CYCLE_H

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/log/cycle/driver_session.h"
#include "commands/log/cycle/reading.h"
#include "tmexdriver/client/reading_engine.h"

namespace qvr264log {

struct CycleHooks {
    // Receives each line as soon as its chip has been read.
    std::function<void(const Reading &)> line;
    // One sentence for standard error: a chip came or went, a fault.
    std::function<void(const std::string &)> note;
    // Waits `d`; false when the logger is being stopped. Also asked between
    // lines, with a zero duration.
    std::function<bool(std::chrono::microseconds d)> wait;
    // Ask each chip once how it is powered (one Match ROM and Read Power
    // Supply after its first good read, again once a search has missed
    // it), for the lines' `power`.
    bool askPower = false;
};

struct CycleResult {
    int lines = 0;
    int failed = 0;        // lines whose status is not ok
    bool stopped = false;  // ended early by a stop request
};

// The chip whose conversion takes longest, and so sets each cycle's wait.
struct SlowestChip {
    tmex::Rom rom{};
    std::optional<int> bits;  // none: not read yet, the longest is waited
    std::chrono::microseconds conversion{0};
};

class ReadingCycle {
public:
    // `ids` empty: the chips a search finds, searched again every `rescan`
    // (zero: every cycle). Otherwise exactly these chips.
    ReadingCycle(DriverSession &session, std::vector<tmex::Rom> ids, std::chrono::seconds rescan,
                 CycleHooks hooks);
    ReadingCycle(const ReadingCycle &) = delete;
    ReadingCycle &operator=(const ReadingCycle &) = delete;

    CycleResult run();

    // The chips known so far, in the order of their lines.
    std::vector<tmex::Rom> chips() const;

    // Before the first run: the chips (searched for, when no IDs were given)
    // and their resolutions from their scratchpads, without a conversion,
    // so that the first wait is already the one they need. Says nothing and
    // writes no line; what it cannot read is waited for at 750 ms.
    void learnResolutions();
    // Of the chips the last search found (or given by ID): the one with the
    // longest conversion (with `readOnly`, of those whose resolution has
    // been read); none before any chip is known. Each cycle waits its
    // conversion.
    std::optional<SlowestChip> slowestChip(bool readOnly = false) const;

private:
    struct Chip {
        explicit Chip(const tmex::Rom &r) : rom(r) {}
        tmex::Rom rom;
        bool present = true;
        bool searchedAbsent = false;  // the last search did not find it
        std::optional<int> bits;      // the resolution of its last good read
    };

    // The steps of run(), in order; false where the cycle ends.
    bool adapterReady(CycleResult &result);
    bool lineUsable(const tmex::client::LinePower &power, CycleResult &result);
    bool searchWhenDue(CycleResult &result);
    bool chipsAnswer(const tmex::client::LinePower &power, CycleResult &result);
    bool convertEveryChip(const tmex::client::LinePower &power, CycleResult &result);
    void readEveryChip(CycleResult &result);

    tmex::client::EngineOptions engineOptions();
    // After the chips known, its line last; false when it is known already.
    bool addChip(const tmex::Rom &rom);
    bool search(CycleResult &result);
    Reading readChip(Chip &chip, bool &heldLow);
    std::optional<std::chrono::microseconds> conversionLeft(const Chip &chip) const;
    void markPresent(Chip &chip, bool present);
    void adapterAnswers();
    bool emitLine(const Reading &reading, CycleResult &result);
    bool sameStatusLines(Reading reading, size_t from, CycleResult &result);
    bool faultLines(int driverResult, const std::string &why, size_t from, CycleResult &result);
    bool callFailed(const std::string &what, int driverResult, CycleResult &result);
    bool shortLines(size_t from, CycleResult &result);
    void lineNotShorted();
    bool notReady(const std::string &why, size_t from, CycleResult &result);

    DriverSession &session_;
    bool searching_;
    std::chrono::seconds rescan_;
    CycleHooks hooks_;
    tmex::client::ReadingEngine engine_;
    std::vector<Chip> chips_;
    bool searchedOnce_ = false;
    std::chrono::steady_clock::time_point lastSearch_;
    std::chrono::system_clock::time_point conversionTime_;
    std::chrono::microseconds waited_{0};  // since this cycle's Convert T
    // A condition said once when it begins and once when it ends, with
    // the number of lines it gave.
    struct Spell {
        bool on = false;
        long lines = 0;
    };
    Spell fault_;    // the adapter fails or is gone
    Spell shorted_;  // the adapter finds the line shorted
};

}  // namespace qvr264log

#endif
