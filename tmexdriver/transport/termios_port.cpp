// The serial port on termios. Reads use poll() against a deadline, so no
// call can block for longer than asked.
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tmexdriver/transport/serial_port.h"

namespace tmex::transport {

bool deviceGone(int negErrno)
{
    switch (-negErrno) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
    case EPIPE:
    case ENOENT: return true;
    default: return false;
    }
}

std::string openAdvice(int error, const std::string &group)
{
    switch (error) {
    case EACCES:
    case EPERM:
        // The group the device has; serial devices normally have dialout.
        if (group == "root")
            return ". Only root may open it: its group is root, not dialout";
        return ". Serial devices belong to the group " + group + ": add yourself with "
               "\"sudo usermod -aG " + group + " $USER\", then log out and in again";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return ". Is the adapter plugged in? \"dmesg\" after plugging it in shows which device "
               "appeared; the README's port table gives its port number";
    case EBUSY: return ". Another program is using the adapter; end it first";
    default: return "";
    }
}

namespace {

using Clock = std::chrono::steady_clock;

std::string groupOf(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        if (const group *g = getgrgid(st.st_gid))
            return g->gr_name;
    return "dialout";
}

class TermiosPort : public SerialPort {
public:
    explicit TermiosPort(std::string path) : path_(std::move(path)) {}
    ~TermiosPort() override { close(); }

    int open(std::string &whyNot) override
    {
        close();
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            whyNot =
                "cannot open " + path_ + ": " + std::strerror(e) + openAdvice(e, groupOf(path_));
            return -e;
        }
        termios tio{};
        if (tcgetattr(fd, &tio) != 0) {
            const int e = errno;
            whyNot = path_ + " is not a serial device: " + std::strerror(e);
            ::close(fd);
            return -e;
        }
        cfmakeraw(&tio);
        tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
        tio.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        if (tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int e = errno;
            whyNot = "cannot set up " + path_ + ": " + std::strerror(e);
            ::close(fd);
            return -e;
        }
        // One program at a time on the adapter.
        ioctl(fd, TIOCEXCL);
        fd_ = fd;
        return 0;
    }

    void close() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool isOpen() const override { return fd_ >= 0; }

    int setModemLines(bool dtr, bool rts) override
    {
        if (fd_ < 0)
            return -EBADF;
        int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
        int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
        if (on && ioctl(fd_, TIOCMBIS, &on) != 0)
            return -errno;
        if (off && ioctl(fd_, TIOCMBIC, &off) != 0)
            return -errno;
        return 0;
    }

    int requestLowLatency() override
    {
        if (fd_ < 0)
            return -EBADF;
        serial_struct ss{};
        if (ioctl(fd_, TIOCGSERIAL, &ss) != 0)
            return -errno;
        ss.flags |= ASYNC_LOW_LATENCY;
        return ioctl(fd_, TIOCSSERIAL, &ss) == 0 ? 0 : -errno;
    }

    int sendBreak() override
    {
        if (fd_ < 0)
            return -EBADF;
        // A break of about 2 ms: longer than a character at 9600 baud, far
        // shorter than tcsendbreak()'s quarter second.
        if (ioctl(fd_, TIOCSBRK) != 0)
            return tcsendbreak(fd_, 0) == 0 ? 0 : -errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ioctl(fd_, TIOCCBRK) == 0 ? 0 : -errno;
    }

    int flushInput() override
    {
        if (fd_ < 0)
            return -EBADF;
        return tcflush(fd_, TCIFLUSH) == 0 ? 0 : -errno;
    }

    int write(const uint8_t *data, size_t len) override
    {
        if (fd_ < 0)
            return -EBADF;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        size_t done = 0;
        while (done < len) {
            const ssize_t n = ::write(fd_, data + done, len - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return -errno;
            if (Clock::now() >= deadline)
                return -ETIMEDOUT;
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 10);
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return -EIO;
        }
        return 0;
    }

    int read(uint8_t *data, size_t len, std::chrono::milliseconds timeout) override
    {
        if (fd_ < 0)
            return -EBADF;
        const auto deadline = Clock::now() + timeout;
        size_t done = 0;
        while (done < len) {
            const ssize_t n = ::read(fd_, data + done, len - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return -errno;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            const int r = poll(&p, 1, int(left.count()) + 1);
            if (r > 0 && (p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return -EIO;
        }
        return int(done);
    }

    void pause(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<SerialPort> makeTermiosPort(const std::string &path)
{
    return std::make_unique<TermiosPort>(path);
}

}  // namespace tmex::transport
