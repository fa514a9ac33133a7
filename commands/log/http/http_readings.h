// /readings.json and /readings.csv: which stretch of the history a request
// asks for (range, from, to, since, every), checked before anything is
// read, and the answer made from the history on disk while it is being
// written, else from the memory's last day.
#ifndef COMMANDS_LOG_HTTP_HTTP_READINGS_H
#define COMMANDS_LOG_HTTP_HTTP_READINGS_H

#include <cstdint>
#include <map>
#include <string>

#include "commands/log/http/http_board.h"
#include "commands/log/http/http_json.h"
#include "commands/log/http/http_routes.h"

namespace qvr264log {

// The request's window, its end `now` unless it names one; false with
// `why` (a sentence for the client) for a parameter that is unknown,
// repeated or bad, or a window too long to answer.
// Without `every`, the step suits the part of the window from `oldestKept`
// (the oldest reading there is) on, so a short history fills a long range.
bool parseReadingsWindow(const HttpQuery &query, int64_t now, ReadingsWindow &window,
                         std::string &why, int64_t oldestKept = 0);

// The points per chip a window gives at most: a longer window needs a larger `every`.
constexpr int64_t kMostPointsPerChip = 100000;

enum class ReadingsForm {
    Json,
    Csv
};

// From `snapshot` (one cycle's board) and the board's history file; the
// CSV comes as a file to save, named for its window.
HttpAnswer readingsReply(const ReadingsBoard &board, const BoardSnapshot &snapshot,
                         const HttpQuery &query, ReadingsForm form);
inline HttpAnswer readingsReply(const ReadingsBoard &board, const HttpQuery &query,
                                ReadingsForm form)
{
    return readingsReply(board, *board.snapshot(), query, form);
}

}  // namespace qvr264log

#endif
