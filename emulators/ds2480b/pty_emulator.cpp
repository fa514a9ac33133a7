#include "emulators/ds2480b/pty_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace ds2480b_emulator {

using Clock = std::chrono::steady_clock;

namespace {
// One character at 9600 baud: start bit, 8 data bits, stop bit.
constexpr auto kByteTime = std::chrono::microseconds(1042);
// How long a reply may wait for room in the terminal, and how often the
// wait looks whether the emulator is stopping.
constexpr auto kSendDeadline = std::chrono::milliseconds(500);
constexpr long kSendPollMs = 20;
}  // namespace

bool faultFromName(const std::string &name, Fault &fault)
{
    if (name == "none" || name == "normal")
        fault = Fault::None;
    else if (name == "mute")
        fault = Fault::Mute;
    else if (name == "garbage")
        fault = Fault::Garbage;
    else if (name == "short")
        fault = Fault::Short;
    else
        return false;
    return true;
}

PtyEmulator::PtyEmulator(std::shared_ptr<tmex::sim::Network> network, Options options)
    : network_(network), options_(std::move(options)), chip_(network)
{
}

PtyEmulator::~PtyEmulator()
{
    stop();
    if (!options_.linkPath.empty())
        ::unlink(options_.linkPath.c_str());
}

bool PtyEmulator::openTerminal(std::string &whyNot)
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        whyNot = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const char *name = ptsname(fd);
    terminal_ = name ? name : "";
    // Raw from the start, so nothing is echoed or translated even before
    // a program sets the line up.
    const int slave = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        ::close(slave);
    }
    if (!options_.linkPath.empty()) {
        ::unlink(options_.linkPath.c_str());
        if (::symlink(terminal_.c_str(), options_.linkPath.c_str()) != 0) {
            whyNot = "cannot make the link " + options_.linkPath + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Packet mode: each read starts with a status byte, which tells when
    // the program flushed bytes it had written (see hostFlushedOutput).
    int on = 1;
    ioctl(fd, TIOCPKT, &on);
    master_ = fd;
    chip_.powerOn();
    return true;
}

void PtyEmulator::closeTerminal()
{
    if (!options_.linkPath.empty())
        ::unlink(options_.linkPath.c_str());
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool PtyEmulator::start(std::string &whyNot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return true;
    if (master_ < 0 && !openTerminal(whyNot))
        return false;
    running_ = true;
    thread_ = std::thread(&PtyEmulator::run, this);
    return true;
}

void PtyEmulator::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    closeTerminal();
}

std::string PtyEmulator::path() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return options_.linkPath.empty() ? terminal_ : options_.linkPath;
}

std::string PtyEmulator::terminalPath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return terminal_;
}

void PtyEmulator::setFault(Fault fault)
{
    // The restart is flagged first: bytes answered as without a fault are
    // then always answered by the restarted chip.
    if (fault == Fault::None && fault_ != Fault::None)
        restartChip_ = true;
    fault_ = fault;
}

void PtyEmulator::unplug()
{
    stop();
}

bool PtyEmulator::replug(std::string &whyNot)
{
    stop();
    return start(whyNot);
}

void PtyEmulator::run()
{
    bool slaveOpen = false;
    std::vector<uint8_t> buf(512);
    while (running_) {
        pollfd p{master_, POLLIN, 0};
        const int r = poll(&p, 1, 20);
        if (r <= 0)
            continue;
        if ((p.revents & POLLIN) == 0) {
            // No program has the terminal open: the adapter is unpowered.
            if (slaveOpen && options_.trace)
                std::fprintf(stderr, "closed: the chip powers down\n");
            if (slaveOpen)
                chip_.powerOn();
            slaveOpen = false;
            usleep(10000);
            continue;
        }
        const ssize_t n = ::read(master_, buf.data(), buf.size());
        if (n <= 0) {
            if (slaveOpen)
                chip_.powerOn();
            slaveOpen = false;
            usleep(10000);
            continue;
        }
        slaveOpen = true;
        if (buf[0] != TIOCPKT_DATA) {
            if (buf[0] & TIOCPKT_FLUSHWRITE)
                chip_.hostFlushedOutput();
            continue;
        }
        answer(buf.data() + 1, size_t(n - 1));
    }
}

namespace {
void traceBytes(const char *direction, const uint8_t *data, size_t len)
{
    std::fprintf(stderr, "%s", direction);
    for (size_t i = 0; i < len; ++i)
        std::fprintf(stderr, " %02X", data[i]);
    std::fprintf(stderr, "\n");
}
}  // namespace

void PtyEmulator::answer(const uint8_t *data, size_t len)
{
    // The fault first, then the restart: setFault flags the restart before
    // it clears the fault, so bytes answered without a fault always meet
    // the restarted chip. A batch still taken under the fault leaves the
    // flag for the first one answered without it.
    const Fault fault = fault_;
    if (fault == Fault::None && restartChip_.exchange(false))
        chip_.powerOn();
    if (options_.trace)
        traceBytes(chip_.awaitingTimingByte() ? "in (timing byte first):" : "in: ", data, len);
    if (fault == Fault::Mute)
        return;
    std::vector<uint8_t> reply;
    std::vector<Clock::time_point> due;
    // With real timing each byte arrives a byte time after the one before,
    // the chip then does its 1-Wire work, and each reply byte takes a byte
    // time to go out; receiving and sending overlap, as on a UART.
    Clock::time_point rxDone = Clock::now(), work = rxDone, txDone = rxDone;
    for (size_t i = 0; i < len; ++i) {
        const size_t before = reply.size();
        if (options_.realTiming) {
            rxDone += kByteTime;
            std::this_thread::sleep_until(rxDone);
        }
        const auto wire = chip_.receive(data[i], reply);
        if (options_.realTiming) {
            work = std::max(work, rxDone) + wire;
            for (size_t k = before; k < reply.size(); ++k) {
                txDone = std::max(txDone, work) + kByteTime;
                due.push_back(txDone);
            }
        }
    }
    if (fault == Fault::Garbage)
        for (uint8_t &b : reply)
            b = uint8_t(~b);
    if (fault == Fault::Short && !reply.empty()) {
        reply.pop_back();
        if (!due.empty())
            due.pop_back();
    }
    // A program that keeps the terminal open but stops reading fills it up:
    // the reply is then dropped, as a real adapter's bytes are lost when
    // nobody reads them, and stop() is never held up.
    auto send = [&](const uint8_t *bytes, size_t count) {
        const Clock::time_point deadline = Clock::now() + kSendDeadline;
        size_t done = 0;
        while (done < count && running_) {
            const ssize_t w = ::write(master_, bytes + done, count - done);
            if (w > 0) {
                done += size_t(w);
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w == 0 || errno != EAGAIN)
                return;  // nobody listens any more
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return;
            pollfd p{master_, POLLOUT, 0};
            const int r = poll(&p, 1, int(std::min<long long>(left.count(), kSendPollMs)));
            if (r > 0 && (p.revents & POLLOUT) == 0)
                return;  // hung up or in error
        }
    };
    if (options_.trace)
        traceBytes("out:", reply.data(), reply.size());
    if (options_.usbLatency.count() > 0 && !reply.empty()) {
        std::this_thread::sleep_until((due.empty() ? Clock::now() : due.back())
                                      + options_.usbLatency);
        send(reply.data(), reply.size());
        return;
    }
    if (!options_.realTiming) {
        send(reply.data(), reply.size());
        return;
    }
    for (size_t k = 0; k < due.size(); ++k) {
        std::this_thread::sleep_until(due[k]);
        send(&reply[k], 1);
    }
}

}  // namespace ds2480b_emulator
