/*
 * Serves the USB/IP protocol from one poll loop that watches either the listening socket or the
 * single accepted connection, along with a control descriptor. A new connection starts in the
 * handshake, which answers a device list and closes, or accepts an import and keeps the socket.
 * After an import the same socket carries fixed-size URB headers with optional data, each passed
 * to the device and answered. Bulk reads without data wait in a list and are answered after a
 * later URB has made data available. When the connection ends, that list and the import state are
 * cleared before the next client is accepted.
 */
#include "emulators/ds2490_usbip/usbip_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ds2490 {

namespace {

constexpr uint16_t kProtocolVersion = 0x0111;
constexpr uint16_t kReqDevlist = 0x8005;
constexpr uint16_t kRepDevlist = 0x0005;
constexpr uint16_t kReqImport = 0x8003;
constexpr uint16_t kRepImport = 0x0003;
constexpr uint32_t kCmdSubmit = 1;
constexpr uint32_t kCmdUnlink = 2;
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
constexpr uint32_t kDirIn = 1;
// Submit, unlink and both replies use a header of this one size: a 20-byte common part, then
// fields of the command, padded with zeros.
constexpr size_t kHeaderSize = 48;
constexpr size_t kBusIdSize = 32;
constexpr uint32_t kFullSpeed = 2;
// Statuses travel as negative Linux errno values; a stalled endpoint is -EPIPE.
constexpr int32_t kStallStatus = -EPIPE;
constexpr int32_t kUnlinkedStatus = -ECONNRESET;
constexpr uint32_t kBusNum = 1;
constexpr uint32_t kDevNum = 2;
// Checked before the buffer for OUT data is allocated, since the length comes from the wire.
constexpr size_t kMaxTransfer = 64 * 1024;

// TCP may deliver a header in pieces, so this blocks until `len` bytes have come. It returns false
// on an error and also when the peer closes, even halfway through.
bool readAll(int fd, void *buf, size_t len)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        const ssize_t n = ::recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t> &data)
{
    size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

uint32_t be32(const uint8_t *p)
{
    // The first byte is widened before the shift because it would otherwise reach the sign bit of
    // an int.
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint16_t be16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        v.push_back(uint8_t(x >> shift));
}

// High byte first, for the network; the function of the same name in usb_device.cpp writes the low
// byte first.
void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// A fixed-width field that keeps at least one zero at its end: "1-1" in 32 bytes is 3 characters
// and 29 zeros. `size` must be at least 1.
void putText(std::vector<uint8_t> &v, const std::string &text, size_t size)
{
    std::vector<uint8_t> field(size, 0);
    std::memcpy(field.data(), text.data(), std::min(text.size(), size - 1));
    v.insert(v.end(), field.begin(), field.end());
}

// The device as the list and the import describe it.
void putDevice(std::vector<uint8_t> &v)
{
    putText(v, std::string("/sys/devices/platform/ds2490-model/usb1/") + kBusId, 256);
    putText(v, kBusId, kBusIdSize);
    put32(v, kBusNum);
    put32(v, kDevNum);
    put32(v, kFullSpeed);
    put16(v, kVendorId);
    put16(v, kProductId);
    put16(v, kDeviceRelease);
    // The record is 256 + 32 + 3 * 4 + 3 * 2 + 6 = 312 bytes, with no padding between fields.
    v.insert(v.end(),
             {0xFF, 0, 0, 1, 1, 1});  // class, subclass, protocol, config, configs, interfaces
}

std::vector<uint8_t> reply(uint16_t code, uint32_t status)
{
    std::vector<uint8_t> v;
    put16(v, kProtocolVersion);
    put16(v, code);
    put32(v, status);
    return v;
}

// Yields the 20-byte common part; callers append their own fields and pad to kHeaderSize.
std::vector<uint8_t> retHeader(uint32_t command, uint32_t seqnum)
{
    std::vector<uint8_t> v;
    put32(v, command);
    put32(v, seqnum);
    put32(v, 0);  // devid, direction and endpoint are not repeated in replies
    put32(v, 0);
    put32(v, 0);
    return v;
}

// `in` is the data for the host; an OUT transfer's `outLength` bytes were taken.
std::vector<uint8_t> retSubmit(uint32_t seqnum, int32_t status, const std::vector<uint8_t> &in,
                               size_t outLength = 0)
{
    std::vector<uint8_t> v = retHeader(kRetSubmit, seqnum);
    put32(v, uint32_t(status));
    // The actual length: the bytes that follow for an IN transfer, or the bytes accepted for an
    // OUT transfer, which has no data after its reply.
    put32(v, uint32_t(in.empty() ? outLength : in.size()));
    put32(v, 0);  // start frame
    put32(v, 0);  // iso packets
    put32(v, 0);  // errors
    // The fields so far take 40 bytes; the last 8, where a submit carries its setup packet, are
    // zero in a reply.
    v.resize(kHeaderSize, 0);
    v.insert(v.end(), in.begin(), in.end());
    return v;
}

}  // namespace

UsbipServer::~UsbipServer()
{
    if (connection_ >= 0)
        ::close(connection_);
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

bool UsbipServer::listen(uint16_t port, std::string &whyNot)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a restarted server bind the port while connections of the last run are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(listenFd_, 4) != 0) {
        whyNot = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void UsbipServer::run(int controlFd, const std::function<bool(const std::string &)> &onLine)
{
    std::string lineBuffer;
    for (;;) {
        // The listening socket is not polled while a client is connected, so further clients wait
        // in the backlog until that connection ends.
        pollfd fds[2] = {{connection_ >= 0 ? connection_ : listenFd_, POLLIN, 0},
                         {controlFd, POLLIN, 0}};
        // Woken when a strong pull-up's time is up, to end it then.
        const auto left = chip_.pullupLeft();
        // Milliseconds, rounded up past the end: 16,000,000 ns left gives 17. Rounding down would
        // wake the loop early and make it spin with a timeout of 0. -1 waits without limit.
        const int timeout = left.count() < 0 ? -1 : int(left.count() / 1000000 + 1);
        const int ready = ::poll(fds, controlFd >= 0 ? 2 : 1, timeout);
        chip_.tick();
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A closed pipe may report POLLHUP alone; read then returns 0 and the loop ends.
        if (controlFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            const ssize_t n = ::read(controlFd, buf, sizeof buf);
            if (n <= 0)
                return;
            lineBuffer.append(buf, size_t(n));
            // One read may hold several lines or part of one: "cou" stays in the buffer until
            // "nts\n" completes it.
            for (size_t nl; (nl = lineBuffer.find('\n')) != std::string::npos;) {
                const std::string line = lineBuffer.substr(0, nl);
                lineBuffer.erase(0, nl + 1);
                if (!onLine(line))
                    return;
            }
        }
        // Nothing on the socket: the wake-up came from the timeout or the control descriptor.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        if (connection_ < 0) {
            connection_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection_ >= 0) {
                const int one = 1;
                ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            imported_ = false;
            continue;
        }
        // The import flag decides how the next bytes are read: as a handshake operation or as a
        // URB header.
        const bool goOn = imported_ ? serveUrb(connection_) : handshake(connection_);
        if (!goOn) {
            ::close(connection_);
            connection_ = -1;
            if (imported_ && trace_)
                std::fprintf(stderr, "ds2490-usbip: the host let go of the device\n");
            imported_ = false;
            // The waiting reads carry sequence numbers of the closed connection and would mean
            // nothing to the next host.
            pending_.clear();
        }
    }
}

bool UsbipServer::handshake(int fd)
{
    uint8_t op[8];
    if (!readAll(fd, op, sizeof op) || be16(op) != kProtocolVersion)
        return false;
    const uint16_t code = be16(op + 2);
    // Returning false is the normal end here: the connection closes once the list is sent.
    if (code == kReqDevlist) {
        std::vector<uint8_t> v = reply(kRepDevlist, 0);
        put32(v, 1);
        putDevice(v);
        // One interface record: class, subclass, protocol and a padding byte.
        v.insert(v.end(), {0xFF, 0xFF, 0xFF, 0});
        writeAll(fd, v);
        return false;
    }
    if (code != kReqImport)
        return false;
    // The extra byte keeps the text terminated when the host fills all 32 bytes.
    char busId[kBusIdSize + 1] = {};
    if (!readAll(fd, busId, kBusIdSize))
        return false;
    if (std::string(busId) != kBusId) {
        writeAll(fd, reply(kRepImport, 1));
        return false;
    }
    std::vector<uint8_t> v = reply(kRepImport, 0);
    putDevice(v);
    if (!writeAll(fd, v))
        return false;
    // Attached anew: to the chip it is a fresh plug-in.
    chip_.powerOn();
    // From here on the loop passes this socket to serveUrb.
    imported_ = true;
    if (trace_)
        std::fprintf(stderr, "ds2490-usbip: device %s imported\n", kBusId);
    return true;
}

bool UsbipServer::serveUrb(int fd)
{
    // Offsets used below: 0 command, 4 sequence number, 12 direction, 16 endpoint, 20 the sequence
    // number to unlink, 24 length, 32 isochronous packet count, 40 setup packet.
    uint8_t h[kHeaderSize];
    if (!readAll(fd, h, sizeof h))
        return false;
    const uint32_t command = be32(h);
    const uint32_t seqnum = be32(h + 4);
    const bool toHost = be32(h + 12) == kDirIn;
    const uint8_t endpoint = uint8_t(be32(h + 16));
    if (command == kCmdUnlink) {
        const uint32_t victim = be32(h + 20);
        int32_t status = 0;  // already answered
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->seqnum == victim) {
                pending_.erase(it);
                status = kUnlinkedStatus;
                break;
            }
        std::vector<uint8_t> v = retHeader(kRetUnlink, seqnum);
        put32(v, uint32_t(status));
        v.resize(kHeaderSize, 0);
        return writeAll(fd, v);
    }
    if (command != kCmdSubmit)
        return false;
    const uint32_t length = be32(h + 24);
    if (length > kMaxTransfer || (be32(h + 32) != 0 && be32(h + 32) != 0xFFFFFFFF))
        return false;  // no isochronous endpoints here
    std::vector<uint8_t> out;
    if (!toHost) {
        // The data follows the header and is read before the device decides. Left in the stream
        // after a stall, it would be taken for the next header.
        out.resize(length);
        if (!readAll(fd, out.data(), length))
            return false;
    }
    std::vector<uint8_t> in;
    const Outcome o = endpoint == 0 ? device_.control(h + 40, out, in)
                                    : device_.transfer(endpoint, toHost, out, length, in);
    if (trace_)
        std::fprintf(stderr,
                     "ds2490-usbip: #%u ep%u %s len %u setup %02x %02x %04x %04x -> %s %zu\n",
                     seqnum, endpoint, toHost ? "in" : "out", length, h[40], h[41],
                     h[42] | h[43] << 8, h[44] | h[45] << 8,
                     o == Outcome::Done    ? "done"
                     : o == Outcome::Stall ? "stall"
                                           : "pending",
                     in.size());
    // No reply goes out yet, which leaves the URB open at the host while later ones are served. An
    // unlink can still withdraw it.
    if (o == Outcome::Pending) {
        pending_.push_back({seqnum, length});
        return true;
    }
    const bool stalled = o == Outcome::Stall;
    if (!writeAll(fd, retSubmit(seqnum, stalled ? kStallStatus : 0,
                                toHost ? in : std::vector<uint8_t>{},
                                toHost || stalled ? 0 : out.size())))
        return false;
    // The URB just served may have put bytes into the data-in FIFO, which waiting reads can now
    // take.
    answerPending(fd);
    return true;
}

// Oldest read first. With 10 bytes in the FIFO and two reads of 64 waiting, the first gets the 10
// and the second goes on waiting.
void UsbipServer::answerPending(int fd)
{
    while (!pending_.empty() && chip_.bytesToRead() > 0) {
        const PendingIn p = pending_.front();
        pending_.erase(pending_.begin());
        std::vector<uint8_t> in;
        device_.transfer(kDataInEndpoint, true, {}, p.length, in);
        if (!writeAll(fd, retSubmit(p.seqnum, 0, in)))
            return;
    }
}

}  // namespace ds2490
