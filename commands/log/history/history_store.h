// The logger's history on disk: every good reading in an SQLite file, kept
// at full rate for a week, as minute means for a year and as hourly means
// beyond, within a size the user sets. The cycle hands each cycle's
// readings over in one batch and goes on; a thread of the store's own
// writes them, one transaction a batch, so a slow disk never holds up a
// reading. Problems with the file (full, read-only, in use by another
// logger, damaged) are said once through the note and never stop the
// logger; a damaged file is renamed, never overwritten.
#ifndef COMMANDS_LOG_HISTORY_HISTORY_STORE_H
#define COMMANDS_LOG_HISTORY_HISTORY_STORE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvr264log {

struct StoredReading {
    std::string chip;    // the chip's ID as the lines write it
    int64_t unixMillis;  // when it was read
    int32_t sixteenths;  // 1/16 °C
};

// One point of a series: the mean time and the mean of the readings in a step.
struct SeriesPoint {
    int64_t unixSeconds;
    double sixteenths;
};
// Chip ID -> its points, oldest first.
using StoredSeries = std::map<std::string, std::vector<SeriesPoint>>;

struct HistoryStoreSettings {
    std::string path;
    uint64_t largestBytes = 0;  // 0: no bound
    // How often the file is brought to the disk: what a power failure may
    // take (a kill takes nothing that was committed).
    std::chrono::milliseconds syncEvery{60000};
    int64_t fullRateSeconds = 7 * 86400;  // every reading kept this long
    int64_t minuteSeconds = 366 * 86400;  // minute means this long, hourly means beyond
    // A ceiling on the file's pages, where a test needs a full store.
    int64_t maxPageCount = 0;
};

class HistoryStore {
public:
    using Note = std::function<void(const std::string &)>;

    // Opens the file, or makes it with its folder. A damaged file is moved
    // aside (said through `note`) and a new one begun. Null with `why` (one
    // sentence) when the file cannot be used at all.
    static std::unique_ptr<HistoryStore> open(const HistoryStoreSettings &settings, Note note,
                                              std::string &why);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // The cycle's thread: queues a cycle's readings and returns at once.
    void add(std::vector<StoredReading> batch);
    // Waits until what was queued is written (tests, benchmarks, the end).
    void flush();

    // Any thread. True while readings are being written; a store that is
    // full, or failed, is not asked, the memory's history is.
    bool writing() const { return writing_; }
    const std::string &path() const { return settings_.path; }

    // The readings from `from` up to `to` (unix seconds), one mean point
    // per `step` seconds (steps aligned to multiples of it). False with
    // `why` when the file could not be read.
    bool query(int64_t from, int64_t to, int64_t step, StoredSeries &out, std::string &why) const;

    // The oldest reading's second, in whichever tier it now is; INT64_MAX for none.
    int64_t oldest() const;

    // Rows in each tier and the bytes in use, for the tests and the bench.
    struct Counts {
        int64_t fullRate = 0, minutes = 0, hours = 0, bytes = 0;
    };
    Counts counts() const;

private:
    struct Impl;
    explicit HistoryStore(const HistoryStoreSettings &settings, Note note);
    void writerLoop();

    HistoryStoreSettings settings_;
    Note note_;
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> writing_{true};

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::vector<StoredReading>> queue_;
    bool busy_ = false;  // the writer holds batches taken from the queue
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace qvr264log

#endif
