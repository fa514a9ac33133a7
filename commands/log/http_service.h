// --http: the board the cycle fills and the server that shows it, started
// together by the logger.
#ifndef COMMANDS_LOG_HTTP_SERVICE_H
#define COMMANDS_LOG_HTTP_SERVICE_H

#include <functional>
#include <memory>
#include <string>

#include "commands/log/http/http_board.h"
#include "commands/log/http/http_server.h"
#include "commands/log/log_options.h"

namespace qvr264log {

struct WebService {
    WebService(double intervalSeconds, ReadingsBoard::NameOf nameOf, bool fahrenheit,
               std::function<void(const std::string &)> note);
    ReadingsBoard board;
    HttpServer server;
};

// Null with `why` when the server cannot listen where `options.http` says.
// `store` (may be null) is the history on disk the server shows.
std::unique_ptr<WebService> startWebService(const LogOptions &options,
                                            std::shared_ptr<const HistoryStore> store,
                                            std::function<void(const std::string &)> note,
                                            std::string &why);

}  // namespace qvr264log

#endif
