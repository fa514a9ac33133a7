/*
 * Keeps a chip's recent points in memory and averages them for an answer. add() fills a tail that
 * becomes an immutable shared block at 256 points, and view() shares those blocks and copies the
 * tail, so later calls of add() do not change a view. Nothing here locks: add() and view() on one
 * ChipHistory need the same thread or a lock outside.
 */
#include "commands/log/http/http_history.h"

namespace qvr264log {

size_t HistoryView::size() const
{
    size_t n = tail.size();
    for (const auto &b : blocks)
        n += b->size();
    return n;
}

void ChipHistory::add(uint32_t unixSeconds, int32_t sixteenths)
{
    const HistoryPoint point{unixSeconds, sixteenths};
    // With steps of 10 s, 1205 and 1209 both give 120, so the later replaces the earlier; 1210
    // gives 121 and is appended.
    const bool sameStep =
        !tail_.empty() && tail_.back().unixSeconds / kStepSeconds == unixSeconds / kStepSeconds;
    if (sameStep) {
        tail_.back() = point;
    } else {
        if (tail_.empty())
            tail_.reserve(kBlockPoints);
        tail_.push_back(point);
        if (tail_.size() == kBlockPoints) {
            blocks_.push_back(std::make_shared<const std::vector<HistoryPoint>>(std::move(tail_)));
            tail_ = {};
        }
    }
    // By age, and by count for a clock set back, whose older points look new.
    while (!blocks_.empty()
           && (blocks_.front()->back().unixSeconds + kSpanSeconds < unixSeconds
               || blocks_.size() * kBlockPoints + tail_.size() > kMostPoints))
        blocks_.pop_front();
}

HistoryView ChipHistory::view() const
{
    HistoryView v;
    v.blocks.assign(blocks_.begin(), blocks_.end());
    v.tail = tail_;
    return v;
}

size_t ChipHistory::bytes() const
{
    return (blocks_.size() * kBlockPoints + tail_.capacity()) * sizeof(HistoryPoint)
           + blocks_.size() * (sizeof(std::vector<HistoryPoint>) + 2 * sizeof(void *));
}

// Takes points from `from` up to but not including `to`. With a step of 60, points at 120, 130 and
// 140 holding 360, 362 and 364 become one point at 130 with 362, still in sixteenths. Steps
// without points give nothing.
std::vector<SeriesPoint> meanSeries(const HistoryView &view, int64_t from, int64_t to, int64_t step)
{
    step = step < 1 ? 1 : step;
    std::vector<SeriesPoint> out;
    int64_t bucket = 0, n = 0;
    double time = 0, value = 0;
    auto emit = [&] {
        if (n)
            out.push_back(SeriesPoint{int64_t(time / double(n) + 0.5), value / double(n)});
        n = 0;
        time = value = 0;
    };
    view.forEach([&](const HistoryPoint &p) {
        const int64_t t = p.unixSeconds;
        if (t < from || t >= to)
            return;
        // Compares with the previous point's bucket only, so the points must come in time order
        // for one mean per step.
        if (n && t / step != bucket)
            emit();
        bucket = t / step;
        ++n;
        time += double(t);
        value += p.sixteenths;
    });
    emit();
    return out;
}

}  // namespace qvr264log
