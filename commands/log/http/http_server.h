// The logger's web server: /metrics, / and /readings.json from the board's
// latest snapshot, on threads of its own, so a client never holds up a
// reading cycle, and no client can keep the others from an answer. Built on
// libmicrohttpd (see CMakeLists.txt for why).
#ifndef COMMANDS_LOG_HTTP_HTTP_SERVER_H
#define COMMANDS_LOG_HTTP_HTTP_SERVER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/log/http/http_board.h"
#include "commands/log/http/http_routes.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace qvr264log {

class RequestGate;

struct HttpLimits {
    // A connection waits at the gate until its header block is whole; then
    // each thread waits on its own epoll set of connections, none on a
    // client: a slow or silent one costs a place and its memory below,
    // never another client's turn.
    int threads = 4;
    // Connections at once, and from one address. 0: as many as the
    // open-file limit leaves room for, and half of that from one address,
    // so one machine cannot take every place.
    unsigned connections = 0;
    unsigned perAddress = 0;
    // A request's header block must be whole within headerDeadline of the
    // connection, however slowly it keeps coming (408). Then quiet times: a
    // connection that sends nothing more for readTimeout, or takes nothing of
    // its answer for writeTimeout, is closed.
    std::chrono::seconds headerDeadline{10};
    std::chrono::seconds readTimeout{3};
    std::chrono::seconds writeTimeout{5};
    // A connection's whole memory: its request line, header block and
    // buffers. A request that needs more gets 431 (or 414 for the address).
    size_t requestMemory = 16 * 1024;
    unsigned headerLines = 100;      // more gets 431
    size_t largestBody = 64 * 1024;  // GETs have none; more is refused
    size_t sendBuffer = 256 * 1024;  // the kernel's per connection
};

// Raises this process's soft limit on open files towards 4096 where the
// hard limit allows, for the server's connections.
void raiseOpenFileLimit();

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

    // Its limits as worked out at start.
    const HttpLimits &limits() const { return limits_; }

    // For libmicrohttpd's callbacks.
    int request(MHD_Connection *connection, const char *url, const char *method, size_t *uploadSize,
                void **perRequest);
    void requestEnded(MHD_Connection *connection, int why);
    void libraryMessage(const std::string &text);
    std::atomic<unsigned> inLibrary_{0};  // connections the library holds

private:
    std::shared_ptr<const HttpAnswer> answerFor(const HttpRoute &route, const HttpQuery &query);
    void noteOnce(const std::string &kind, const std::string &sentence);

    const ReadingsBoard &board_;
    std::function<void(const std::string &)> note_;
    HttpLimits limits_;
    MHD_Daemon *daemon_ = nullptr;
    int listening_ = -1;
    std::unique_ptr<RequestGate> gate_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::mutex saidMutex_;
    std::set<std::string> said_;
    // The answers made from the current snapshot, shared by every client
    // that asks the same until the next cycle publishes.
    std::mutex cacheMutex_;
    std::shared_ptr<const BoardSnapshot> cachedFrom_;
    std::map<std::string, std::shared_ptr<const HttpAnswer>> cache_;
};

}  // namespace qvr264log

#endif
