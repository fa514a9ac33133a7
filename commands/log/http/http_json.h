// The board as JSON for scripts and for the live page: every chip with its
// latest reading, counters and history as [unix seconds, °C] pairs.
#ifndef COMMANDS_LOG_HTTP_HTTP_JSON_H
#define COMMANDS_LOG_HTTP_HTTP_JSON_H

#include <cstdint>
#include <string>

#include "commands/log/http/http_board.h"

namespace qvr264log {

// Only the history points after `sinceUnixSeconds` (0: all of it), so a
// page that has the rest asks for what is new; with `everySeconds` above
// the history's step, only the latest point of each such span, so a phone
// gets a day's curve in a sixth of the bytes.
std::string readingsJson(const BoardSnapshot &board, int64_t sinceUnixSeconds,
                         int64_t everySeconds = 0);

}  // namespace qvr264log

#endif
