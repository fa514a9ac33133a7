// A chip's good readings of the last day, for the live page's plot: at most
// one point per step (the latest in it), kept in blocks that are never
// changed once full, so a snapshot for the server shares them instead of
// copying them.
#ifndef COMMANDS_LOG_HTTP_HTTP_HISTORY_H
#define COMMANDS_LOG_HTTP_HTTP_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "commands/log/history/history_store.h"

namespace qvr264log {

struct HistoryPoint {
    uint32_t unixSeconds;
    int32_t sixteenths;  // 1/16 °C
};

// The points a snapshot holds: the full blocks, shared, then a copy of the
// block being filled. Oldest first.
struct HistoryView {
    std::vector<std::shared_ptr<const std::vector<HistoryPoint>>> blocks;
    std::vector<HistoryPoint> tail;

    template <typename F>
    void forEach(F f) const
    {
        for (const auto &b : blocks)
            for (const HistoryPoint &p : *b)
                f(p);
        for (const HistoryPoint &p : tail)
            f(p);
    }
    size_t size() const;
};

class ChipHistory {
public:
    static constexpr uint32_t kSpanSeconds = 24 * 3600;
    static constexpr uint32_t kStepSeconds = 10;
    static constexpr size_t kBlockPoints = 256;
    // What a chip can hold: a day of steps, and the block that is past it
    // until that block is wholly old.
    static constexpr size_t kMostPoints = kSpanSeconds / kStepSeconds + 1 + kBlockPoints;

    void add(uint32_t unixSeconds, int32_t sixteenths);
    HistoryView view() const;
    // Bytes held, for the benchmark's figures.
    size_t bytes() const;

private:
    std::deque<std::shared_ptr<const std::vector<HistoryPoint>>> blocks_;
    std::vector<HistoryPoint> tail_;
};

// The points from `from` up to `to` (unix seconds), one mean point per
// `step` seconds, as the history on disk answers.
std::vector<SeriesPoint> meanSeries(const HistoryView &view, int64_t from, int64_t to,
                                    int64_t step);

}  // namespace qvr264log

#endif
