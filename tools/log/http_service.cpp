#include "http_service.h"

#include <unistd.h>

namespace qvr264log {

namespace {

std::string hostName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "localhost";
    return host;
}

// The name a user gave a chip, shown and labelled beside its IDs; none yet,
// so the board shows the kernel name.
std::string userName(const tmex::Rom &)
{
    return std::string();
}

}  // namespace

WebService::WebService(double intervalSeconds, std::function<void(const std::string &)> note)
    : board(intervalSeconds, hostName(), userName), server(board, std::move(note))
{
}

std::unique_ptr<WebService> startWebService(const LogOptions &o,
                                            std::function<void(const std::string &)> note,
                                            std::string &why)
{
    auto web = std::make_unique<WebService>(
        std::chrono::duration<double>(o.interval).count(), std::move(note));
    std::string whyNot;
    if (!web->server.start(o.http.host, o.http.port, whyNot)) {
        why = "--http: " + whyNot;
        return nullptr;
    }
    return web;
}

}  // namespace qvr264log
