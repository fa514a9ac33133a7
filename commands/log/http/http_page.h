// The live page: every chip in a table and a plot of the last hours, plain
// HTML, SVG and script in one answer, fetching nothing but /readings.json
// from the logger that served it.
#ifndef COMMANDS_LOG_HTTP_HTTP_PAGE_H
#define COMMANDS_LOG_HTTP_HTTP_PAGE_H

#include <string>

#include "commands/log/http/http_board.h"

namespace qvr264log {

// The page with the table as it is now, which its script then keeps up to date.
std::string livePage(const BoardSnapshot &board);

// `text` with &, <, >, " and ' as character references.
std::string htmlEscape(const std::string &text);

// The page's Content-Security-Policy: nothing from elsewhere, no plugin, no frame.
extern const char kPageSecurityPolicy[];

}  // namespace qvr264log

#endif
