// What the logger's web server answers at each of its addresses, apart from
// how it meets clients: an address added here needs nothing of the server.
#ifndef TOOLS_LOG_HTTP_ROUTES_H
#define TOOLS_LOG_HTTP_ROUTES_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/log/http_board.h"

namespace qvr264log {

struct HttpAnswer {
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the server's own
    std::string body;
};

// A query parameter's value, empty when the request has none.
using HttpQuery = std::function<std::string(const char *name)>;

struct HttpRoute {
    const char *path;
    // What the answer depends on besides the snapshot: the server keeps one
    // answer per snapshot and these parameters' values, so that many
    // clients asking the same share one copy.
    std::vector<const char *> parameters;
    std::function<HttpAnswer(const BoardSnapshot &, const HttpQuery &)> make;
};

// Null for an address the logger does not serve.
const HttpRoute *findRoute(const std::string &path);

// "/, /metrics and /readings.json", for the answer to an unknown address.
std::string servedPaths();

}  // namespace qvr264log

#endif
