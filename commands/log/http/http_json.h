// The board as JSON for scripts and for the live page: every chip with its
// latest reading, counters and history as [unix seconds, °C] pairs; the
// same readings as CSV for a download.
#ifndef COMMANDS_LOG_HTTP_HTTP_JSON_H
#define COMMANDS_LOG_HTTP_HTTP_JSON_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands/log/http/http_board.h"

namespace qvr264log {

// What an answer's history covers: from `from` up to `to` (unix seconds),
// one mean point per `step` seconds, from the file or from memory.
struct ReadingsWindow {
    int64_t from = 0;
    int64_t to = 0;
    int64_t step = ChipHistory::kStepSeconds;
    bool fromStore = false;
};

// `series` holds each chip's points by chip ID; `absent` the chips the
// history has and the cycle has not seen in this run, which come last.
std::string readingsJson(const BoardSnapshot &board, const std::vector<ChipRecord> &absent,
                         const ReadingsWindow &window, const StoredSeries &series);

// One line per point: time, chip, kernel_name, the mean in °C (°F with
// --fahrenheit), name.
std::string readingsCsv(const BoardSnapshot &board, const std::vector<ChipRecord> &absent,
                        const StoredSeries &series);

}  // namespace qvr264log

#endif
