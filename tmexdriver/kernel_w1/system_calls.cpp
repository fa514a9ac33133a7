#include "tmexdriver/kernel_w1/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tmex::kernel_w1 {

namespace {

class RealSystemCalls : public SystemCalls {
public:
    int socket(int domain, int type, int protocol) override
    {
        return ::socket(domain, type, protocol);
    }
    int bind(int fd, const sockaddr *address, socklen_t length) override
    {
        return ::bind(fd, address, length);
    }
    ssize_t sendto(int fd, const void *buf, size_t len, int flags, const sockaddr *to,
                   socklen_t toLength) override
    {
        return ::sendto(fd, buf, len, flags, to, toLength);
    }
    int poll(pollfd *fds, nfds_t count, int timeoutMs) override
    {
        return ::poll(fds, count, timeoutMs);
    }
    ssize_t recv(int fd, void *buf, size_t len, int flags) override
    {
        return ::recv(fd, buf, len, flags);
    }
    int close(int fd) override { return ::close(fd); }
    bool readTextFile(const std::string &path, std::string &text) override
    {
        std::ifstream in(path);
        if (!in)
            return false;
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        return true;
    }
    int writeTextFile(const std::string &path, const std::string &text) override
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        // A sysfs attribute takes its whole text in one write.
        const ssize_t n = ::write(fd, text.data(), text.size());
        const int error = n < 0 ? errno : n == ssize_t(text.size()) ? 0 : EIO;
        ::close(fd);
        return error;
    }
};

std::mutex gMutex;
std::shared_ptr<SystemCalls> gInstalled;

}  // namespace

std::shared_ptr<SystemCalls> systemCalls()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInstalled)
        return gInstalled;
    static const std::shared_ptr<SystemCalls> real = std::make_shared<RealSystemCalls>();
    return real;
}

void setSystemCalls(std::shared_ptr<SystemCalls> calls)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gInstalled = std::move(calls);
}

}  // namespace tmex::kernel_w1
