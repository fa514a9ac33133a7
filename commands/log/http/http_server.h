// The logger's web server: /metrics, / and /readings.json from the board's
// latest snapshot, on threads of its own, so a client never holds up a
// reading cycle. Built on cpp-httplib (see CMakeLists.txt for why).
#ifndef COMMANDS_LOG_HTTP_HTTP_SERVER_H
#define COMMANDS_LOG_HTTP_HTTP_SERVER_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/log/http/http_board.h"

namespace httplib {
class Server;
}

namespace qvr264log {

struct HttpLimits {
    // The library gives each connection a thread of the pool until it
    // closes, so every connection carries one request and is closed after
    // its answer: a client that keeps one open, or never reads its answer
    // (which then waits in the kernel), holds no thread. A client that
    // connects and sends nothing holds one for the read timeout.
    int threads = 16;
    std::chrono::seconds readTimeout{3};   // for a request to arrive; also how long a stop may wait
    std::chrono::seconds writeTimeout{5};  // for a client to take its answer
    size_t largestBody = 64 * 1024;        // GETs have none; more is refused
    size_t sendBuffer = 256 * 1024;        // the kernel's per connection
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
    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex saidMutex_;
    std::set<std::string> said_;
};

}  // namespace qvr264log

#endif
