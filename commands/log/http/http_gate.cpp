/*
 * Takes connections off the listening socket, holds those within the limits on an epoll set and
 * peeks at their bytes until the header block is decided. run() keeps the held connections and the
 * count per address in its own locals, so they need no lock; stop() reaches it through an atomic
 * flag and a shutdown of the socket. While the loop runs, a held connection leaves through
 * release() and is then handed on, refused with an HTTP error or closed. The callbacks run on the
 * gate's thread, so a slow one delays the other clients.
 */
#include "commands/log/http/http_gate.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace qvr264log {

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
    sockaddr_storage from{};
    socklen_t length = 0;
    std::string address;
    // Set once when the connection is taken in and not renewed by later bytes, so the deadline
    // covers the whole header block.
    Clock::time_point since;
};

// Says `status` and closes, taking in first what the client sent so far
// (64 KiB at the most, so a client that keeps sending cannot hold the gate)
// so that the close does not reset the connection before the answer is read.
void refuse(int fd, const char *status, const char *why)
{
    char sink[4096];
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    const std::string body = std::string("Refused: ") + why + ".\n";
    const std::string answer = std::string("HTTP/1.1 ") + status
                               + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                               + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"
                               + body;
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace

// The length follows from the family because the caller passes none. NI_NUMERICHOST keeps this
// from asking a name server, which could block the gate's thread.
std::string numericAddress(const sockaddr *a)
{
    if (!a)
        return "?";
    char host[NI_MAXHOST] = {};
    const socklen_t len = a->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getnameinfo(a, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

// Scans from the first byte on every call, so it keeps no state between peeks. For "GET /
// HTTP/1.1\r\n\r\n" the LF at index 17 follows a CR at 16 and an LF at 15, which gives Whole.
// Bytes after the empty line are not looked at, so a NUL in a body does not count.
HeadState headState(const char *data, size_t size, size_t largest)
{
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            return HeadState::Nul;
        // The empty line, after CRLF or a bare LF.
        if (data[i] == '\n' && i > 0
            && (data[i - 1] == '\n' || (data[i - 1] == '\r' && i > 1 && data[i - 2] == '\n')))
            return HeadState::Whole;
        if (i + 1 > largest)
            return HeadState::TooLarge;
    }
    return HeadState::Incomplete;  // past `largest` the loop has said so
}

RequestGate::RequestGate(int listening, GateLimits limits, HandOn handOn, Note note,
                         std::function<unsigned()> inLibrary)
    : listening_(listening), limits_(limits), handOn_(std::move(handOn)), note_(std::move(note)),
      inLibrary_(std::move(inLibrary))
{
}

void RequestGate::stop()
{
    // Set before the shutdown, so that the loop finds the flag when the shutdown wakes it.
    stopping_ = true;
    ::shutdown(listening_, SHUT_RDWR);  // wakes the wait
}

void RequestGate::run()
{
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) {
        note_("epoll", std::string("cannot wait on connections: ") + std::strerror(errno));
        return;
    }
    // Taken in until none waits, never waited on.
    fcntl(listening_, F_SETFL, fcntl(listening_, F_GETFL) | O_NONBLOCK);
    epoll_event listen{};
    // Level-triggered, unlike the clients: connections left over after one round of accepts are
    // reported again by the next wait.
    listen.events = EPOLLIN;
    listen.data.fd = listening_;
    epoll_ctl(ep, EPOLL_CTL_ADD, listening_, &listen);
    std::map<int, Held> held;
    std::map<std::string, unsigned> perAddress;
    // One byte more than the limit, because headState() says TooLarge only once it has seen byte
    // largestHead + 1 without an end.
    std::vector<char> peek(limits_.largestHead + 1);
    // Takes a connection out of the epoll set and both maps but leaves the descriptor open for the
    // caller to close or pass on. `fd` must be in `held`. The entry is copied out because the
    // erase destroys it.
    auto release = [&](int fd) {
        epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        auto it = held.find(fd);
        if (--perAddress[it->second.address] == 0)
            perAddress.erase(it->second.address);
        Held h = it->second;
        held.erase(it);
        return h;
    };
    // Takes in one connection; false means stop trying for now, true means another may be waiting,
    // even when this one was refused.
    auto accept = [&] {
        Held h;
        h.length = sizeof h.from;
        int fd = accept4(listening_, reinterpret_cast<sockaddr *>(&h.from), &h.length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                note_("files",
                      std::string("cannot take more connections: ") + std::strerror(errno));
                // The waiting connection stays in the queue and would wake the loop again at once,
                // so without the pause it would spin until a descriptor is freed.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return false;
        }
        // Above FD_SETSIZE where the limit allows: libmosquitto waits with
        // select(), which cannot take a higher descriptor, and must find a
        // low one free when it reconnects however many clients are here.
        if (fd < FD_SETSIZE) {
            // The duplicate shares the socket's non-blocking mode, but close-on-exec belongs to
            // the descriptor and has to be asked for again. When no high number can be had, the
            // low one stays in use.
            const int high = fcntl(fd, F_DUPFD_CLOEXEC, FD_SETSIZE);
            if (high >= 0) {
                ::close(fd);
                fd = high;
            }
        }
        h.address = numericAddress(reinterpret_cast<sockaddr *>(&h.from));
        // The total includes connections already handed on, while perAddress counts just those
        // still held here.
        const size_t open = held.size() + (inLibrary_ ? inLibrary_() : 0);
        if (open >= limits_.connections || perAddress[h.address] >= limits_.perAddress) {
            note_("full",
                  "refused connections beyond " + std::to_string(limits_.connections)
                      + " at once, or " + std::to_string(limits_.perAddress)
                      + " from one address, that had not sent their request (the first from "
                      + h.address + ")");
            // The lookup above made an entry of zero for an unknown address; without this, refused
            // addresses would pile up in the map.
            if (perAddress[h.address] == 0)
                perAddress.erase(h.address);
            ::close(fd);
            return true;
        }
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP | EPOLLET;  // peeked bytes stay: wait for new ones
        e.data.fd = fd;
        // Bytes that came before this call are not missed: adding a descriptor that is already
        // readable raises an event.
        if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e) != 0) {
            ::close(fd);
            return true;
        }
        h.since = Clock::now();
        ++perAddress[h.address];
        held.emplace(fd, h);
        return true;
    };
    // Decides on one client from all it has sent so far. The bytes are peeked, not taken, so
    // whoever gets the connection next reads the request from its start.
    auto look = [&](int fd) {
        const ssize_t n = ::recv(fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            release(fd);
            ::close(fd);
            return;
        }
        switch (headState(peek.data(), size_t(n), limits_.largestHead)) {
        case HeadState::Incomplete: return;
        case HeadState::Nul: {
            const Held h = release(fd);
            note_("400 nul", "refused a request with a NUL in its header block from " + h.address
                                 + " (HTTP 400)");
            refuse(fd, "400 Bad Request", "a NUL in the header block");
            return;
        }
        case HeadState::Whole:
        case HeadState::TooLarge: {
            Held h = release(fd);
            // The descriptor now belongs to the receiver. The address points into the local `h`,
            // so it holds only during the call. A block that is too large goes the same way, for
            // the library to answer.
            handOn_(fd, reinterpret_cast<sockaddr *>(&h.from), h.length);
            return;
        }
        }
    };

    epoll_event events[64];
    auto sweep = Clock::now();
    while (!stopping_) {
        const int n = epoll_wait(ep, events, 64, 250);
        for (int i = 0; i < n && !stopping_; ++i) {
            if (events[i].data.fd == listening_) {
                // At most 64 per round, so a rush of new connections cannot keep the held ones
                // from being looked at.
                for (int k = 0; k < 64 && accept(); ++k) {
                }
            } else {
                look(events[i].data.fd);
            }
        }
        const auto now = Clock::now();
        if (now - sweep < std::chrono::milliseconds(250))
            continue;
        sweep = now;
        // Collected first, because release() erases from `held` and would break the loop over it.
        std::vector<int> late;
        for (const auto &[fd, h] : held)
            if (now - h.since >= limits_.deadline)
                late.push_back(fd);
        for (int fd : late) {
            const Held h = release(fd);
            note_("408", "let go a client (" + h.address + ") whose request was not whole within "
                             + std::to_string(limits_.deadline.count()) + " s (HTTP 408)");
            refuse(fd, "408 Request Timeout", "the request was not whole in time");
        }
    }
    for (const auto &[fd, h] : held)
        ::close(fd);
    ::close(ep);
}

}  // namespace qvr264log
