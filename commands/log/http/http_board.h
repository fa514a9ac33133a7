// What the logger's web server shows: every chip's last reading, its
// counters and its history, kept by the reading cycle and handed to the
// server's threads as an immutable snapshot. The cycle publishes under a
// short lock (a pointer swap); a slow client holds its own snapshot, never
// the lock.
#ifndef COMMANDS_LOG_HTTP_HTTP_BOARD_H
#define COMMANDS_LOG_HTTP_HTTP_BOARD_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/log/cycle/reading.h"
#include "commands/log/history/history_store.h"
#include "commands/log/http/http_history.h"

namespace qvr264log {

struct ChipRecord {
    tmex::Rom rom{};
    std::string boxId;       // "8300.0007.5A3C.2128"
    std::string kernelName;  // "28-0000075a3c21"
    std::string name;        // the name the user gave it, else the kernel name
    Reading last;            // the latest line
    std::optional<std::chrono::system_clock::time_point> lastGoodTime;
    uint64_t crcRetries = 0;   // bad CRCs read again
    uint64_t crcFailures = 0;  // lines whose CRC stayed wrong
    PowerSupply power = PowerSupply::Unknown;
    std::optional<AlarmThresholds> thresholds;  // the latest a good scratchpad held
    HistoryView history;
};

struct BoardSnapshot {
    std::vector<ChipRecord> chips;  // in the order of the lines
    std::chrono::system_clock::time_point published;
    std::optional<double> cycleSeconds;  // the last cycle's, none before the first
    uint64_t cycles = 0;
    uint64_t adapterFaults = 0;  // cycles in which the adapter failed
    double intervalSeconds = 0;
    std::string host;         // the machine the logger runs on
    bool fahrenheit = false;  // the page shows °F
};

class ReadingsBoard {
public:
    // `nameOf` gives a chip's user name, empty for none (then the kernel name is shown).
    using NameOf = std::function<std::string(const tmex::Rom &)>;
    ReadingsBoard(double intervalSeconds, std::string host, NameOf nameOf = {},
                  bool fahrenheit = false);

    // Before the server starts: the history on disk, asked instead of the
    // memory's while it is being written.
    void useStore(std::shared_ptr<const HistoryStore> store) { store_ = std::move(store); }
    const HistoryStore *store() const { return store_.get(); }
    // The names a chip goes by, for one the history has and the cycle has not seen.
    ChipRecord describe(const tmex::Rom &rom) const;

    // The cycle's side, one thread: every line, then the cycle's end, which publishes.
    void record(const Reading &reading);
    void cycleDone(std::chrono::steady_clock::duration took);

    // Any thread.
    std::shared_ptr<const BoardSnapshot> snapshot() const;

    // The history's bytes over every chip, for the benchmark.
    size_t historyBytes() const;

private:
    struct Kept {
        ChipRecord record;
        ChipHistory history;
    };
    NameOf nameOf_;
    std::shared_ptr<const HistoryStore> store_;
    BoardSnapshot next_;  // the fields that are not per chip
    std::vector<Kept> chips_;
    std::map<tmex::Rom, size_t> index_;
    bool faultThisCycle_ = false;

    mutable std::mutex mutex_;
    std::shared_ptr<const BoardSnapshot> published_;
};

}  // namespace qvr264log

#endif
