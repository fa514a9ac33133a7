#include "commands/log/http/http_routes.h"

#include <cstdlib>

#include "commands/log/http/http_json.h"
#include "commands/log/http/http_metrics.h"
#include "commands/log/http/http_page.h"

namespace qvr264log {

namespace {

// A whole number of seconds from the query, 0 when absent or not one.
int64_t seconds(const HttpQuery &query, const char *name)
{
    const auto it = query.find(name);
    const std::string text = it == query.end() ? std::string() : it->second;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && v > 0 ? int64_t(v) : 0;
}

const std::vector<HttpRoute> &routes()
{
    static const std::vector<HttpRoute> all{
        {"/",
         [](const ReadingsBoard &, const BoardSnapshot &board, const HttpQuery &) {
             return HttpAnswer{200,
                               "text/html; charset=utf-8",
                               {{"Content-Security-Policy", kPageSecurityPolicy}},
                               livePage(board)};
         }},
        {"/metrics",
         [](const ReadingsBoard &, const BoardSnapshot &board, const HttpQuery &) {
             return HttpAnswer{200, kMetricsContentType, {}, metricsText(board)};
         }},
        {"/readings.json",
         [](const ReadingsBoard &, const BoardSnapshot &board, const HttpQuery &query) {
             return HttpAnswer{
                 200,
                 "application/json; charset=utf-8",
                 {},
                 readingsJson(board, seconds(query, "since"), seconds(query, "every"))};
         }},
    };
    return all;
}

}  // namespace

const HttpRoute *findRoute(const std::string &path)
{
    for (const HttpRoute &r : routes())
        if (path == r.path)
            return &r;
    return nullptr;
}

std::string servedPaths()
{
    const std::vector<HttpRoute> &all = routes();
    std::string list;
    for (size_t i = 0; i < all.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + all[i].path;
    return list;
}

}  // namespace qvr264log
