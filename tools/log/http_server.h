// The logger's web server: /metrics, / and /readings.json from the board's
// latest snapshot, on threads of its own, so a client never holds up a
// reading cycle. Built on cpp-httplib (see CMakeLists.txt for why).
#ifndef TOOLS_LOG_HTTP_SERVER_H
#define TOOLS_LOG_HTTP_SERVER_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "http_board.h"

namespace httplib {
class Server;
}

namespace qvr264log {

struct HttpLimits {
    int threads = 8;
    std::chrono::seconds readTimeout{5};   // for a request to arrive
    std::chrono::seconds writeTimeout{5};  // for a client to take its answer
    std::chrono::seconds keepAlive{2};     // an idle connection kept for a next request; also how long a stop may wait
    size_t largestBody = 64 * 1024;        // GETs have none; more is refused
};

class HttpServer {
public:
    // `note` gets one sentence per kind of problem, the first time it happens.
    HttpServer(const ReadingsBoard &board, std::function<void(const std::string &)> note,
               HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Listens on host:port at once and serves from then on; false with
    // `why` when it cannot listen there.
    bool start(const std::string &host, int port, std::string &why);
    void stop();

private:
    void route();
    void answer(const std::string &body, const char *contentType, const std::string &client,
                void *response);
    void noteOnce(const std::string &kind, const std::string &sentence);

    const ReadingsBoard &board_;
    std::function<void(const std::string &)> note_;
    HttpLimits limits_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex saidMutex_;
    std::set<std::string> said_;
};

}  // namespace qvr264log

#endif
