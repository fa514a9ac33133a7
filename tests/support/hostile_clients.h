// Clients a web server must outlast, on IPv4 loopback, for its test and its
// benchmark: slow ones that send their request a byte a second and never
// finish it, ones that ask for an answer and never read a byte of it, and
// header blocks of many megabytes.
// One thread keeps them all going (a closed one connects again within a
// second),
// while `politeLatencies` asks as a well-behaved client does and times
// each answer.
#ifndef TESTS_SUPPORT_HOSTILE_CLIENTS_H
#define TESTS_SUPPORT_HOSTILE_CLIENTS_H

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_get.h"

class HostileClients {
public:
    struct Load {
        int slow = 0;        // a byte a second, a header line that never ends
        int nonReaders = 0;  // ask `nonReaderPath`, take nothing of it
        std::string nonReaderPath = "/metrics";
    };

    HostileClients(int port, Load load) : port_(port), load_(std::move(load)) {}
    ~HostileClients() { stop(); }

    // Connects them all, then keeps them going until stop(). The count
    // that connected (connections the server refuses still count: they
    // are tried again).
    int start()
    {
        for (int i = 0; i < load_.slow + load_.nonReaders; ++i) {
            Client c;
            c.slow = i < load_.slow;
            open(c);
            clients_.push_back(c);
        }
        const int connected = int(std::count_if(clients_.begin(), clients_.end(),
                                                [](const Client &c) { return c.fd >= 0; }));
        thread_ = std::thread([this] { run(); });
        return connected;
    }
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        for (Client &c : clients_)
            if (c.fd >= 0)
                ::close(c.fd);
        clients_.clear();
    }
    // How often the server closed one of them (each is opened again).
    long closedByServer() const { return closed_; }

private:
    struct Client {
        int fd = -1;
        bool slow = false;
        size_t sent = 0;
    };

    void open(Client &c)
    {
        c.fd = loopbackConnect(port_, nullptr, c.slow ? 0 : 4096);
        c.sent = 0;
        if (c.fd < 0)
            return;
        fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        if (!c.slow) {
            const std::string ask =
                "GET " + load_.nonReaderPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            ::send(c.fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        }
    }

    // The slow clients' bytes: a request line, then one header line that never ends.
    static char slowByte(size_t i)
    {
        static const std::string start = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        return i < start.size() ? start[i] : 'a';
    }

    void run()
    {
        auto nextByte = std::chrono::steady_clock::now();
        std::vector<pollfd> fds;
        char sink[4096];
        while (!done_) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextByte) {
                nextByte = now + std::chrono::seconds(1);
                for (Client &c : clients_) {
                    if (c.fd < 0)
                        open(c);  // once a second, so a refusing server is not flooded
                    if (c.slow && c.fd >= 0) {
                        const char b = slowByte(c.sent);
                        if (::send(c.fd, &b, 1, MSG_NOSIGNAL) == 1)
                            ++c.sent;
                    }
                }
            }
            fds.clear();
            for (const Client &c : clients_)
                // A non-reader is only watched for its end, never read.
                fds.push_back(pollfd{c.fd, short(c.slow ? POLLIN : 0), 0});
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                Client &c = clients_[i];
                if (c.fd < 0 || !fds[i].revents)
                    continue;
                bool ended = (fds[i].revents & (POLLHUP | POLLERR)) != 0;
                if (!ended && (fds[i].revents & POLLIN))
                    ended = ::recv(c.fd, sink, sizeof sink, 0) <= 0;
                if (ended) {
                    ::close(c.fd);
                    c.fd = -1;
                    ++closed_;
                }
            }
        }
    }

    int port_;
    Load load_;
    std::vector<Client> clients_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<long> closed_{0};
};

// A polite client's times to a whole answer of `path`, one request every
// `gap` for `during`; a request with no answer within `timeout` counts as
// that long.
inline std::vector<double> politeLatencies(int port, const std::string &path,
                                           std::chrono::milliseconds during,
                                           std::chrono::milliseconds gap,
                                           std::chrono::milliseconds timeout,
                                           const char *from = nullptr, int *failed = nullptr)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    const auto end = Clock::now() + during;
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        const LoopbackReply r = httpGet(port, path, int(timeout.count()), from);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const bool ok = r.status == 200;
        if (!ok && failed)
            ++*failed;
        ms.push_back(ok ? took : double(timeout.count()));
        std::this_thread::sleep_for(gap);
    }
    return ms;
}

// A header block of short lines, `bytes` of it, sent as the server takes it
// (the same few lines over and over, so the client holds none of it) while
// watching for the answer; its status, 0 when none came.
inline int headerFlood(int port, size_t bytes, int ms = 30000)
{
    const int fd = loopbackConnect(port);
    if (fd < 0)
        return 0;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string block = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
    std::string lines;
    for (int i = 0; i < 64; ++i)
        lines += "X-Line: " + std::to_string(i) + "\r\n";
    size_t sent = 0;
    std::string pending = block, got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, short(POLLIN | (sent < bytes ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        if (p.revents & POLLIN) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        } else if (p.revents & POLLOUT) {
            if (pending.empty())
                pending = sent + lines.size() >= bytes ? lines + "\r\n" : lines;
            const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN)
                break;
            if (n > 0) {
                sent += size_t(n);
                pending.erase(0, size_t(n));
            }
        } else {
            break;
        }
    }
    ::close(fd);
    return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
}

// The value below which `fraction` of `values` lie.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[i];
}

#endif
