// Whether the thermometers' conversions fit in --interval: the sentence
// that refuses an interval too short at the start, and the one said once
// when a chip's resolution later makes the cycles longer than the interval.
#ifndef COMMANDS_LOG_CYCLE_CONVERSION_BUDGET_H
#define COMMANDS_LOG_CYCLE_CONVERSION_BUDGET_H

#include <chrono>
#include <optional>
#include <string>

#include "commands/log/cycle/reading_cycle.h"

namespace qvr264log {

// Empty when `slowest` converts within `interval`; else why the interval
// cannot be kept, naming the chip, its resolution and its conversion time.
std::string intervalTooShort(const SlowestChip &slowest, std::chrono::milliseconds interval);

// After each cycle: says once that the slowest chip now converts longer than
// the interval (the cycles then stretch to fit it), and again only after
// the conversions have fitted once more or another chip or resolution is
// the cause.
class ConversionWatch {
public:
    explicit ConversionWatch(std::chrono::milliseconds interval) : interval_(interval) {}
    // The sentence to say now, or empty.
    std::string check(const std::optional<SlowestChip> &slowest);

private:
    std::chrono::milliseconds interval_;
    std::optional<SlowestChip> said_;
};

}  // namespace qvr264log

#endif
