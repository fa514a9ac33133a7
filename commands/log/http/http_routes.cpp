/*
 * Maps each served path to a function that makes its answer, all in one table. The lookup and the
 * list of paths both read that table, so a new entry is served and listed without other changes.
 * Handlers get the same snapshot argument and ignore what they don't need.
 */
#include "commands/log/http/http_routes.h"

#include "commands/log/http/http_json.h"
#include "commands/log/http/http_metrics.h"
#include "commands/log/http/http_page.h"
#include "commands/log/http/http_readings.h"

namespace qvr264log {

namespace {

const std::vector<HttpRoute> &routes()
{
    // Built on first use and kept until the program ends, so pointers from findRoute stay valid.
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
         [](const ReadingsBoard &board, const BoardSnapshot &snapshot, const HttpQuery &query) {
             return readingsReply(board, snapshot, query, ReadingsForm::Json);
         }},
        {"/readings.csv",
         [](const ReadingsBoard &board, const BoardSnapshot &snapshot, const HttpQuery &query) {
             return readingsReply(board, snapshot, query, ReadingsForm::Csv);
         }},
    };
    return all;
}

}  // namespace

const HttpRoute *findRoute(const std::string &path)
{
    // Paths must match exactly: /metrics/ finds nothing and gives null.
    for (const HttpRoute &r : routes())
        if (path == r.path)
            return &r;
    return nullptr;
}

std::string servedPaths()
{
    const std::vector<HttpRoute> &all = routes();
    std::string list;
    // Gives "/, /metrics, /readings.json and /readings.csv".
    for (size_t i = 0; i < all.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + all[i].path;
    return list;
}

}  // namespace qvr264log
