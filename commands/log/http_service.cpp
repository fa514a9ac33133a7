#include "commands/log/http_service.h"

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

}  // namespace

WebService::WebService(double intervalSeconds, ReadingsBoard::NameOf nameOf, bool fahrenheit,
                       std::function<void(const std::string &)> note)
    : board(intervalSeconds, hostName(), std::move(nameOf), fahrenheit),
      server(board, std::move(note))
{
}

std::unique_ptr<WebService> startWebService(const LogOptions &o,
                                            std::shared_ptr<const HistoryStore> store,
                                            std::function<void(const std::string &)> note,
                                            std::string &why)
{
    // The --names name, shown and labelled beside the IDs; the board shows
    // the kernel name for a chip without one.
    ReadingsBoard::NameOf nameOf;
    if (o.names)
        nameOf = [names = *o.names](const tmex::Rom &rom) { return chipnames::nameOf(names, rom); };
    // Room for a thousand clients at once, where the service's limits allow it.
    raiseOpenFileLimit();
    auto web = std::make_unique<WebService>(std::chrono::duration<double>(o.interval).count(),
                                            std::move(nameOf), o.fahrenheit, std::move(note));
    web->board.useStore(std::move(store));
    std::string whyNot;
    if (!web->server.start(o.http.host, o.http.port, whyNot)) {
        why = "--http: " + whyNot;
        return nullptr;
    }
    return web;
}

}  // namespace qvr264log
