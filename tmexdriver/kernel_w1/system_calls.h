// The system calls the kernel w1 link makes, behind one interface so a test
// can stand in for the kernel: the same calls with the same arguments and
// the same bytes, results and errno as the real ones. The program always
// gets the real system.
#ifndef TMEXDRIVER_KERNEL_W1_SYSTEM_CALLS_H
#define TMEXDRIVER_KERNEL_W1_SYSTEM_CALLS_H

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace tmex::kernel_w1 {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    virtual int socket(int domain, int type, int protocol) = 0;
    virtual int bind(int fd, const sockaddr *address, socklen_t length) = 0;
    virtual ssize_t sendto(int fd, const void *buf, size_t len, int flags, const sockaddr *to,
                           socklen_t toLength) = 0;
    virtual int poll(pollfd *fds, nfds_t count, int timeoutMs) = 0;
    virtual ssize_t recv(int fd, void *buf, size_t len, int flags) = 0;
    virtual int close(int fd) = 0;
    // A small text file such as a sysfs attribute; false when it cannot be read.
    virtual bool readTextFile(const std::string &path, std::string &text) = 0;
    // Writes `text` to a sysfs attribute in one write: 0, or the errno.
    virtual int writeTextFile(const std::string &path, const std::string &text) = 0;
};

// The calls links opened from now on use: the installed ones, else the system's.
std::shared_ptr<SystemCalls> systemCalls();
// Installs `calls` for links opened from now on; null gives back the system's.
void setSystemCalls(std::shared_ptr<SystemCalls> calls);

}  // namespace tmex::kernel_w1

#endif
