/*
 * Answers HTTP requests from the board's snapshots with libmicrohttpd, behind a listening socket
 * that start() opens itself. start() binds the socket, starts the library's threads and then runs
 * the gate on acceptor_, which hands connections to the library through MHD_add_connection. The
 * library calls back into request(), which checks the request against the limits, finds its route
 * and queues an answer that answerFor() makes or takes from its cache. Threads share the cache and
 * the list of problems already told, each under its own mutex, and an atomic count of open
 * connections. stop() takes it all down from the front: gate, acceptor thread, library, socket.
 */
#include "commands/log/http/http_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands/log/http/http_gate.h"

namespace qvr264log {

namespace {

constexpr rlim_t kWantedOpenFiles = 4096;
// Reached from a soft limit of 5088 files upwards where FD_SETSIZE is 1024: 4000 + 1024 + 64.
constexpr unsigned kMostConnections = 4000;
constexpr unsigned kFilesKeptFree = 64;  // the logger's own: its port, files, the broker
constexpr size_t kCachedAnswers = 16;
constexpr char kAllowed[] = "GET, HEAD";

std::string clientOf(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return numericAddress(info ? info->client_addr : nullptr);
}

// libmicrohttpd's callbacks, each handing over to the server.
MHD_Result onRequest(void *server, MHD_Connection *c, const char *url, const char *method,
                     const char *, const char *, size_t *uploadSize, void **perRequest)
{
    // MHD_NO makes the library close the connection without an answer.
    return static_cast<HttpServer *>(server)->request(c, url, method, uploadSize, perRequest)
               ? MHD_YES
               : MHD_NO;
}

// Runs on the library's threads while the gate reads the count from its own, so the count is
// atomic. Each start is matched by one close, which brings it back to 0 when no connection is
// left.
void onConnection(void *server, MHD_Connection *, void **, MHD_ConnectionNotificationCode what)
{
    std::atomic<unsigned> &open = static_cast<HttpServer *>(server)->inLibrary_;
    if (what == MHD_CONNECTION_NOTIFY_STARTED)
        ++open;
    else
        --open;
}

// The reason travels as an int because the server's header declares none of the library's enums.
void onEnded(void *server, MHD_Connection *c, void **, MHD_RequestTerminationCode why)
{
    static_cast<HttpServer *>(server)->requestEnded(c, int(why));
}

void onMessage(void *server, const char *format, va_list args)
{
    // A longer message is cut to 511 characters; vsnprintf still ends it with a NUL.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    static_cast<HttpServer *>(server)->libraryMessage(line);
}

// Deletes one reference to the answer, not the answer itself: the cache or another response may
// still hold it.
void releaseAnswer(void *held)
{
    delete static_cast<std::shared_ptr<const HttpAnswer> *>(held);
}

MHD_Result addParameter(void *query, MHD_ValueKind, const char *name, const char *value)
{
    // The library gives a null value for a parameter without "=", so "?a" and "?a=" become the
    // same entry and share one cached answer. MHD_YES asks for the next parameter.
    static_cast<HttpQuery *>(query)->emplace(name, value ? value : "");
    return MHD_YES;
}

MHD_Result countLine(void *lines, MHD_ValueKind, const char *, const char *)
{
    ++*static_cast<unsigned *>(lines);
    return MHD_YES;
}

// What the open-file limit leaves for connections: the descriptors above
// FD_SETSIZE when there are enough of them (the gate moves its connections
// there), else half of what there is.
unsigned connectionsTheLimitAllows()
{
    rlimit r{};
    // When the limit cannot be read, 1024 is assumed.
    const rlim_t soft = getrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : 1024;
    // With FD_SETSIZE at 1024 the first case starts at 1024 + 256 = 1280 files. A soft limit of
    // 4096 gives 4096 - 1024 - 64 = 3008 connections.
    if (soft == RLIM_INFINITY || soft >= rlim_t(FD_SETSIZE) + 4 * kFilesKeptFree)
        return unsigned(std::min<rlim_t>(
            kMostConnections,
            soft == RLIM_INFINITY ? kMostConnections : soft - FD_SETSIZE - kFilesKeptFree));
    // A limit of 1024 gives (1024 - 64) / 2 = 480. At 128 or less the answer is 16, and the test
    // also keeps the unsigned subtraction from wrapping round.
    return unsigned(
        std::max<rlim_t>(16, soft > 2 * kFilesKeptFree ? (soft - kFilesKeptFree) / 2 : 16));
}

}  // namespace

// Must run before start(), which works out the number of connections from the limit then in force.
// A soft limit of 1024 becomes 4096, or 2048 where the hard limit is 2048. A failure is ignored:
// start() then settles for fewer connections.
void raiseOpenFileLimit()
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= kWantedOpenFiles
        || r.rlim_cur >= r.rlim_max)
        return;
    r.rlim_cur = std::min(kWantedOpenFiles, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
}

HttpServer::HttpServer(const ReadingsBoard &board, std::function<void(const std::string &)> note,
                       HttpLimits limits)
    : board_(board), note_(std::move(note)), limits_(limits)
{
}

HttpServer::~HttpServer()
{
    // Harmless after an explicit stop(), which does its work once.
    stop();
}

// Called from the library's threads and the acceptor's. The lock covers the set alone and is
// released before note_ runs, so a slow note holds nobody up; note_ must therefore bear calls from
// several threads at once. A kind stays in the set as long as the server lives.
void HttpServer::noteOnce(const std::string &kind, const std::string &sentence)
{
    {
        std::lock_guard<std::mutex> lock(saidMutex_);
        if (!said_.insert(kind).second)
            return;
    }
    note_("web server: " + sentence + " (said once)");
}

void HttpServer::libraryMessage(const std::string &text)
{
    // The library's own refusals of requests it could not take in.
    const std::string code = "HTTP response code is ";
    const size_t at = text.find(code);
    if (at != std::string::npos) {
        // atoi stops at the first character that is no digit, so text after the code does no harm.
        const int status = std::atoi(text.c_str() + at + code.size());
        const char *what = status == 431   ? "a request whose header block was too large"
                           : status == 414 ? "a request whose address was too long"
                           : status == 413 ? "a request whose body was too large"
                                           : "a request it could not read";
        // The bare status is the kind here as in request(), so a 431 from the library and one from
        // request() are told once between them.
        noteOnce(std::to_string(status),
                 std::string("refused ") + what + " (HTTP " + std::to_string(status) + ")");
        return;
    }
    // What a client did wrong is its own affair; what failed here is said,
    // once per kind (the text up to its first detail).
    if (text.find("ailed") != std::string::npos)
        noteOnce("library " + text.substr(0, text.find_first_of("0123456789'(")), text);
}

std::shared_ptr<const HttpAnswer> HttpServer::answerFor(const HttpRoute &route,
                                                        const HttpQuery &query)
{
    // Held for the whole call, so the answer comes from one cycle even if the board publishes
    // another meanwhile.
    const std::shared_ptr<const BoardSnapshot> snapshot = board_.snapshot();
    // The multimap is sorted by name, so "?b=2&a=1" and "?a=1&b=2" on /readings.json both give
    // "/readings.json\na=1\nb=2".
    std::string key = route.path;
    for (const auto &[name, value] : query)
        key += "\n" + name + "=" + value;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // Comparing pointers is enough: cachedFrom_ keeps its snapshot alive, so a new one cannot
        // turn up at the same address.
        if (cachedFrom_ != snapshot) {
            cache_.clear();
            cachedFrom_ = snapshot;
        }
        if (auto it = cache_.find(key); it != cache_.end())
            return it->second;
    }
    // Made without the lock, so a long answer does not stop clients who want another. Two threads
    // may make the same answer at once; emplace keeps the first, and the second thread serves its
    // own copy. An exception passes up to request(), which turns it into a 500.
    auto made = std::make_shared<const HttpAnswer>(route.make(board_, *snapshot, query));
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Another thread may have moved the cache to a different snapshot meanwhile; this answer is
    // then served but not stored.
    if (cachedFrom_ == snapshot) {
        // Bounds the memory that ever-changing queries can take: a new answer arriving at 16
        // empties the cache and becomes its first entry. Responses still being sent keep theirs
        // through their own references.
        if (cache_.size() >= kCachedAnswers)
            cache_.clear();
        cache_.emplace(key, made);
    }
    return made;
}

// The library calls this more than once for a request. *perRequest is null on the first call and
// set from then on, so later calls return at once. Returning 0 drops the connection.
int HttpServer::request(MHD_Connection *c, const char *url, const char *method, size_t *,
                        void **perRequest)
{
    // Everything is decided once the header block is in; a body is never read.
    if (*perRequest)
        return true;
    *perRequest = this;

    // The plain-text answer for refusals and failures; a route's own answer takes its place below.
    auto answer = std::make_shared<HttpAnswer>();
    int status = 200;
    const HttpRoute *route = findRoute(url);
    // (A NUL in the header block was refused at the gate.)
    unsigned lines = 0;
    MHD_get_connection_values(c, MHD_HEADER_KIND, countLine, &lines);
    // Null when the header is absent. 65536 still passes and 65537 does not; a number too big for
    // strtoull comes back as the largest value and is refused too.
    const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
    // HEAD takes the same path as GET; the library leaves the body out when it sends.
    const bool get = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
    const char *refused = nullptr;
    // The first fault found decides the status. Exactly 100 lines pass by default and 101 do not.
    // The route is checked before the method, so a POST to an unknown address gets 404, not 405.
    if (lines > limits_.headerLines) {
        status = 431;
        refused = "a request of more header lines than it takes";
    } else if (length && std::strtoull(length, nullptr, 10) > limits_.largestBody) {
        status = 413;
        refused = "a request whose body was too large";
    } else if (!route) {
        status = 404;
        answer->body = "Not found. This logger serves " + servedPaths() + ".\n";
    } else if (!get) {
        status = 405;
        refused = "a request other than GET or HEAD";
        // HTTP requires a 405 to name the methods that are allowed.
        answer->headers.emplace_back("Allow", kAllowed);
    }
    if (refused) {
        // A 404 never gets here, since it leaves refused null: unknown addresses are answered but
        // not noted.
        noteOnce(std::to_string(status), std::string("refused ") + refused + " from " + clientOf(c)
                                             + " (HTTP " + std::to_string(status) + ")");
        answer->body = std::string("Refused: ") + refused + ".\n";
    }
    // Shares the object with answer, so text put into answer later still goes out as long as held
    // is not replaced.
    std::shared_ptr<const HttpAnswer> held = answer;
    if (status == 200) {
        try {
            HttpQuery query;
            MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, addParameter, &query);
            held = answerFor(*route, query);
            status = held->status;
        } catch (const std::exception &x) {
            // Nothing may be thrown through the library's C code. held was not assigned when
            // answerFor() threw, so it still points to the answer filled in here.
            noteOnce(std::string("exception ") + x.what(),
                     std::string("an answer failed: ") + x.what());
            status = 500;
            answer->body = "The logger could not make this answer.\n";
        }
    }
    // A route's answer brings its own content type and is shared and const, so only the local one
    // is labelled.
    if (held == answer)
        answer->contentType = "text/plain; charset=utf-8";

    // The library sends straight from the body's memory, after this call has returned. This extra
    // reference keeps that memory alive until releaseAnswer() deletes it, even if the cache drops
    // the answer first.
    auto *keep = new std::shared_ptr<const HttpAnswer>(held);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        held->body.size(), const_cast<char *>(held->body.data()), releaseAnswer, keep);
    if (!response) {
        // No response exists to call releaseAnswer(), so the reference is deleted here.
        delete keep;
        return false;
    }
    MHD_add_response_header(response, "Content-Type", held->contentType.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto &[name, value] : held->headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    // One request a connection, so that each comes in through the gate.
    MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(c, unsigned(status), response);
    // Gives up this function's reference. A queued response lives on in the library until it is
    // sent; one that was not queued is freed now, and its hold on the answer with it.
    MHD_destroy_response(response);
    // From here the client's quiet time is how long it takes nothing of its answer.
    MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT,
                              unsigned(limits_.writeTimeout.count()));
    return queued == MHD_YES;
}

void HttpServer::requestEnded(MHD_Connection *c, int why)
{
    // Other endings, such as a client that hangs up, are not noted. The kind is the same for every
    // client, so the sentence names the first slow one.
    if (why == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED)
        noteOnce("slow client", "a client (" + clientOf(c) + ") did not take its answer within "
                                    + std::to_string(limits_.writeTimeout.count())
                                    + " s; its connection was closed");
}

bool HttpServer::start(const std::string &host, int port, std::string &why)
{
    // An IPv6 address is bracketed to set its colons apart from the port's: "::1" and 9100 read
    // "[::1]:9100". Used in messages alone.
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":"
                              + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        why = "cannot listen on " + where + ": the address is not one of this machine's";
        return false;
    }
    int e = 0;
    // Stops at the first address that can be bound, so a name with several addresses is served on
    // one of them.
    for (addrinfo *a = found; a && listening_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            e = errno;
            continue;
        }
        // Without SO_REUSEPORT: a port another program listens on must
        // fail here, not be shared with it. The connections inherit the
        // fixed send buffer, which bounds what the kernel holds for a
        // client that does not read.
        const int on = 1;
        // Lets a restarted logger bind its port while connections of the previous run are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const int sendBuffer = int(limits_.sendBuffer);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            listening_ = fd;
        } else {
            // Saved before close(), which may overwrite errno.
            e = errno;
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (listening_ < 0) {
        why = "cannot listen on " + where + ": "
              + (e ? std::strerror(e) : "the address is not one of this machine's");
        return false;
    }

    // The order matters, as the share of one address comes from the total: 3008 connections give
    // 1504, and a total of 1 still gives 1. The results are written back to limits_, where
    // limits() shows them.
    if (!limits_.connections)
        limits_.connections = connectionsTheLimitAllows();
    if (!limits_.perAddress)
        limits_.perAddress = std::max(1u, limits_.connections / 2);
    limits_.threads = std::max(1, limits_.threads);
    // The library polls on threads of its own but does not listen. ITC lets MHD_add_connection,
    // called on the acceptor's thread, wake a polling thread; the error log is what feeds
    // onMessage().
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC
                     | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG;
    // The options are variadic, so nothing converts them: each value must already have the type
    // the library reads, hence the casts to unsigned, while the memory limit stays a size_t. The
    // logger comes first, so that complaints about later options reach it.
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, onRequest, this, MHD_OPTION_EXTERNAL_LOGGER, onMessage, this,
        MHD_OPTION_THREAD_POOL_SIZE, unsigned(limits_.threads), MHD_OPTION_CONNECTION_LIMIT,
        limits_.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.perAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(limits_.readTimeout.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.requestMemory, MHD_OPTION_NOTIFY_COMPLETED,
        onEnded, this, MHD_OPTION_NOTIFY_CONNECTION, onConnection, this, MHD_OPTION_END);
    if (!daemon_) {
        ::close(listening_);
        // Marks the socket as closed, so that stop() does not close the number again.
        listening_ = -1;
        why = "cannot start the web server on " + where;
        return false;
    }
    // Built after the limits are worked out, so the gate and the library go by the same numbers.
    GateLimits gate{limits_.connections, limits_.perAddress, limits_.headerDeadline,
                    limits_.requestMemory};
    // The callbacks use daemon_ and this server, so the daemon must exist before the gate runs and
    // must outlast it.
    gate_ = std::make_unique<RequestGate>(
        listening_, gate,
        [this](int fd, const sockaddr *from, socklen_t length) {
            // Closed by the library in any case; refused at once beyond its limits.
            if (MHD_add_connection(daemon_, fd, from, length) != MHD_YES)
                noteOnce("full", "refused connections beyond " + std::to_string(limits_.connections)
                                     + " at once, or " + std::to_string(limits_.perAddress)
                                     + " from one address (the first from " + numericAddress(from)
                                     + ")");
        },
        [this](const std::string &kind, const std::string &sentence) { noteOnce(kind, sentence); },
        [this] { return inLibrary_.load(); });
    // Started last, once all that the gate's callbacks touch is in place.
    acceptor_ = std::thread([this] { gate_->run(); });
    return true;
}

void HttpServer::stop()
{
    // The first caller does the work; a later one returns at once, without waiting for it to
    // finish.
    if (stopping_.exchange(true))
        return;
    if (gate_)
        gate_->stop();
    // Not joinable when start() failed or was never called. After the join nothing hands
    // connections to the daemon any more.
    if (acceptor_.joinable())
        acceptor_.join();
    if (daemon_) {
        // Ends the library's threads and closes its connections, so no callback reaches this
        // object afterwards.
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    if (listening_ >= 0) {
        ::close(listening_);
        listening_ = -1;
    }
}

}  // namespace qvr264log
