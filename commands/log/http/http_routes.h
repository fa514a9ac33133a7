// What the logger's web server answers at each of its addresses, apart from
// how it meets clients: an address added here needs nothing of the server.
#ifndef COMMANDS_LOG_HTTP_HTTP_ROUTES_H
#define COMMANDS_LOG_HTTP_HTTP_ROUTES_H

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/log/http/http_board.h"

namespace qvr264log {

struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the server's own
    std::string body;
};

// The request's query parameters, by name.
using HttpQuery = std::multimap<std::string, std::string>;

// An address's answer, made from the board's snapshot of one cycle and the
// query alone: the server keeps one per snapshot and query, so that many
// clients asking the same in one cycle share one copy.
struct HttpRoute {
    const char *path;
    std::function<HttpAnswer(const ReadingsBoard &, const BoardSnapshot &, const HttpQuery &)> make;
};

// Null for an address the logger does not serve.
const HttpRoute *findRoute(const std::string &path);

// "/, /metrics and /readings.json", for the answer to an unknown address.
std::string servedPaths();

}  // namespace qvr264log

#endif
