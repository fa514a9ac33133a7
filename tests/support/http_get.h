// A plain HTTP/1.1 request over IPv4 loopback and its whole answer, for the
// tests and benchmarks that ask the logger's web server (no library: the
// server's own is not a client).
#ifndef TESTS_SUPPORT_HTTP_GET_H
#define TESTS_SUPPORT_HTTP_GET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

struct LoopbackReply {
    int status = 0;  // 0: no answer in time
    std::string head;
    std::string body;
};

// A connected socket to 127.0.0.1:port, from `from` (another loopback
// address) when given; -1 when it cannot connect.
inline int loopbackConnect(int port, const char *from = nullptr, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        inet_pton(AF_INET, from, &own.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` as it is and reads until the server closes or `ms` pass.
inline LoopbackReply httpExchange(int port, const std::string &request, int ms = 10000,
                                  const char *from = nullptr)
{
    LoopbackReply reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int fd = loopbackConnect(port, from);
    if (fd < 0)
        return reply;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string got;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    ::close(fd);
    const size_t headEnd = got.find("\r\n\r\n");
    if (got.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos)
        return reply;
    reply.status = std::atoi(got.c_str() + 9);
    reply.head = got.substr(0, headEnd);
    reply.body = got.substr(headEnd + 4);
    return reply;
}

inline LoopbackReply httpGet(int port, const std::string &path, int ms = 10000,
                             const char *from = nullptr, const char *method = "GET")
{
    return httpExchange(port,
                        std::string(method) + " " + path
                            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                        ms, from);
}

#endif
