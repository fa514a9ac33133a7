#include "tmexdriver/kernel_w1/w1_connection.h"

#include <linux/netlink.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "tmexdriver/kernel_w1/w1_netlink_codes.h"

namespace tmex::kernel_w1 {

namespace {

std::atomic<long> gRequests{0}, gReplies{0}, gBytesOut{0}, gBytesIn{0};

// Large enough for the biggest datagram the connector sends.
constexpr size_t kReceiveBuffer = kNetlinkHeaderSize + kConnectorHeaderSize + kConnectorMaxPayload;

const char *kNoW1CoreHelp =
    "the kernel's 1-Wire core is not loaded (\"sudo modprobe wire\"; on a Raspberry Pi add "
    "\"dtoverlay=w1-gpio\" to /boot/config.txt and reboot) or was built without its netlink "
    "interface (CONFIG_W1_CON)";

std::string errnoText(int error)
{
    return std::strerror(error);
}

std::string durationText(std::chrono::milliseconds d)
{
    return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s"
                                 : std::to_string(d.count()) + " ms";
}

// Where /proc/net/connector exists the kernel has the connector, and an
// EPROTONOSUPPORT came from what stands between this program and the
// kernel (qemu-user's emulation, a sandbox's system-call filter).
std::string refusedSocket(SystemCalls &calls, const char *call, int error)
{
    std::string listing;
    const bool unsupported = error == EPROTONOSUPPORT || error == EAFNOSUPPORT;
    if (unsupported && calls.readTextFile("/proc/net/connector", listing))
        return std::string("this platform refused the netlink connector socket's ") + call + " ("
               + errnoText(error)
               + ") though the kernel has the connector (/proc/net/connector): qemu-user and "
                 "sandboxes that filter system calls pass no NETLINK_CONNECTOR sockets; run the "
                 "program natively on the machine with the 1-Wire master";
    if (unsupported)
        return "this kernel has no netlink connector (" + errnoText(error)
               + "): load it with \"sudo modprobe cn\", then the w1 core with \"sudo modprobe wire\"";
    if (error == EACCES || error == EPERM)
        return std::string("the kernel, a security module or a sandbox refused the netlink "
                           "connector socket's ")
               + call + " (" + errnoText(error)
               + "): allow this program NETLINK_CONNECTOR sockets in the SELinux or AppArmor "
                 "policy, or run it outside the container or sandbox that forbids them";
    return std::string("the netlink connector socket's ") + call + " failed: " + errnoText(error);
}

const char *commandName(uint8_t cmd)
{
    switch (cmd) {
    case kCmdRead: return "read";
    case kCmdWrite: return "write";
    case kCmdSearch: return "search";
    case kCmdAlarmSearch: return "alarm search";
    case kCmdTouch: return "touch";
    case kCmdReset: return "reset";
    default: return "command";
    }
}

bool returnsData(uint8_t cmd)
{
    return cmd == kCmdRead || cmd == kCmdTouch || cmd == kCmdSearch || cmd == kCmdAlarmSearch
           || cmd == kCmdListSlaves;
}

}  // namespace

Traffic traffic()
{
    Traffic t;
    t.requests = gRequests;
    t.replies = gReplies;
    t.bytesOut = gBytesOut;
    t.bytesIn = gBytesIn;
    return t;
}

void resetTraffic()
{
    gRequests = 0;
    gReplies = 0;
    gBytesOut = 0;
    gBytesIn = 0;
}

W1Connection::W1Connection(std::shared_ptr<SystemCalls> calls,
                           std::chrono::milliseconds replyDeadline)
    : calls_(std::move(calls)), deadline_(replyDeadline)
{
}

W1Connection::~W1Connection()
{
    close();
}

bool W1Connection::open(std::string &why)
{
    if (fd_ >= 0)
        return true;
    const int fd = calls_->socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, kNetlinkConnector);
    if (fd < 0) {
        why = refusedSocket(*calls_, "creation", errno);
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;     // the kernel picks the port id
    address.nl_groups = 0;  // joining the w1 event group would need CAP_NET_ADMIN
    if (calls_->bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        why = refusedSocket(*calls_, "bind", errno);
        calls_->close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void W1Connection::close()
{
    if (fd_ >= 0)
        calls_->close(fd_);
    fd_ = -1;
}

bool W1Connection::send(const std::vector<W1Message> &messages, uint32_t &seq, uint32_t &ack,
                        uint16_t flags, std::string &why)
{
    if (!open(why))
        return false;
    pending_.clear();  // what is left belongs to an earlier request
    seq = ++seq_;
    ack = seq + 0x10000;  // never seq + 1, so status and data replies can be told apart
    ConnectorHeader header;
    header.idx = kW1Index;
    header.val = kW1Value;
    header.seq = seq;
    header.ack = ack;
    header.flags = flags;
    std::vector<uint8_t> payload;
    for (const W1Message &m : messages)
        appendW1Message(payload, m);
    const std::vector<uint8_t> datagram = connectorDatagram(header, payload);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t n = calls_->sendto(fd_, datagram.data(), datagram.size(), 0,
                                     reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
    if (n != ssize_t(datagram.size())) {
        why = n < 0 ? refusedSocket(*calls_, "send", errno)
                    : std::string("sending to the kernel's w1 core cut the datagram short");
        close();
        return false;
    }
    ++gRequests;
    gBytesOut += long(datagram.size());
    return true;
}

int W1Connection::nextReply(uint32_t seq, std::chrono::milliseconds patience,
                            ConnectorHeader &header, W1Message &message, std::string &why)
{
    if (!pending_.empty()) {
        header = pending_.front().header;
        message = std::move(pending_.front().message);
        pending_.pop_front();
        return 1;
    }
    std::vector<uint8_t> buffer(kReceiveBuffer);
    // Counted in slices that passed in silence, so a model of the kernel
    // that answers late without real waiting is timed the same way.
    std::chrono::milliseconds left = patience;
    for (;;) {
        const std::chrono::milliseconds slice = std::min(left, deadline_);
        pollfd p{fd_, POLLIN, 0};
        const int ready = calls_->poll(&p, 1, int(slice.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            why = "waiting for the kernel's reply failed: " + errnoText(errno);
            return -1;
        }
        if (ready == 0) {
            left -= slice;
            if (left.count() <= 0)
                return 0;
            continue;
        }
        const ssize_t n = calls_->recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            why = "reading the kernel's reply failed: " + errnoText(errno);
            return -1;
        }
        ++gReplies;
        gBytesIn += long(n);
        std::vector<ConnectorPart> parts;
        if (!parseBundledDatagram(buffer.data(), size_t(n), parts, why)) {
            why = "the kernel's reply does not parse: " + why;
            return -1;
        }
        for (const ConnectorPart &part : parts) {
            // The core sends an empty datagram ahead of some replies.
            if (part.header.len == 0)
                continue;
            // Not the w1 core's, or an answer to an earlier request given up on.
            if (part.header.idx != kW1Index || part.header.val != kW1Value
                || part.header.seq != seq)
                continue;
            std::vector<W1Message> messages;
            if (!parseReplyMessages(part.payload, messages, why)) {
                why = "the kernel's reply does not parse: " + why;
                return -1;
            }
            for (W1Message &m : messages)
                pending_.push_back({part.header, std::move(m)});
        }
        if (pending_.empty())
            continue;
        header = pending_.front().header;
        message = std::move(pending_.front().message);
        pending_.pop_front();
        return 1;
    }
}

W1Connection::Outcome W1Connection::masterCommands(uint32_t master,
                                                   const std::vector<W1Command> &commands,
                                                   std::vector<CommandReply> &replies,
                                                   std::string &why)
{
    replies.assign(commands.size(), CommandReply{});
    W1Message request;
    request.type = kMasterCommand;
    request.id = masterId(master);
    request.commands = commands;
    uint32_t seq = 0, ack = 0;
    if (!send({request}, seq, ack, bundling_ ? kBundleFlag : 0, why))
        return Outcome::Failed;

    size_t next = 0;  // the command whose status comes next
    // The core answers every search with a data reply, empty when it found
    // nothing, ahead of the search's status.
    std::vector<bool> dataSeen(commands.size(), false);
    while (next < commands.size()) {
        ConnectorHeader header;
        W1Message reply;
        const int got = nextReply(seq, patience_, header, reply, why);
        if (got == 0) {
            why = "w1_bus_master" + std::to_string(master) + " gave no answer to the "
                  + commandName(commands[next].cmd) + " for "
                  + durationText(patience_) + ": its bus stayed busy (another program reading chips through the "
                    "kernel's w1_therm, or the kernel's search), or the kernel dropped the request";
            return Outcome::Failed;
        }
        if (got < 0)
            return Outcome::Failed;
        if (reply.type != kMasterCommand || masterIdOf(reply.id) != master) {
            why = "the kernel's reply names another message";
            return Outcome::Failed;
        }
        if (header.ack == seq + 1) {
            if (reply.commands.size() != 1 || reply.commands[0].cmd != commands[next].cmd
                || !returnsData(commands[next].cmd)) {
                why = "the kernel sent data the " + std::string(commandName(commands[next].cmd))
                      + " does not return";
                return Outcome::Failed;
            }
            const std::vector<uint8_t> &data = reply.commands[0].data;
            replies[next].data.insert(replies[next].data.end(), data.begin(), data.end());
            dataSeen[next] = true;
            continue;
        }
        if (header.ack != ack) {
            why = "the kernel's reply carries ack " + std::to_string(header.ack)
                  + ", neither a status nor a data reply";
            return Outcome::Failed;
        }
        if (reply.commands.empty()) {
            // A status for the whole message: it was not carried out.
            if (reply.status == ENODEV)
                return Outcome::NoSuchMaster;
            why = "the kernel's w1 core refused the request: " + errnoText(reply.status);
            return Outcome::Failed;
        }
        if (reply.commands[0].cmd != commands[next].cmd || !reply.commands[0].data.empty()) {
            why = "the kernel's status reply names another command";
            return Outcome::Failed;
        }
        replies[next].status = reply.status;
        ++next;
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const uint8_t cmd = commands[i].cmd;
        if ((cmd == kCmdRead || cmd == kCmdTouch) && replies[i].status == 0
            && replies[i].data.size() != commands[i].data.size()) {
            why = "the kernel's " + std::string(commandName(cmd)) + " reply holds "
                  + std::to_string(replies[i].data.size()) + " bytes for "
                  + std::to_string(commands[i].data.size());
            return Outcome::Failed;
        }
        if ((cmd == kCmdSearch || cmd == kCmdAlarmSearch) && replies[i].status == 0
            && !dataSeen[i]) {
            why = "the kernel's search reply is missing";
            return Outcome::Failed;
        }
        if ((cmd == kCmdSearch || cmd == kCmdAlarmSearch) && replies[i].data.size() % 8 != 0) {
            why = "the kernel's search reply holds part of a ROM";
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

bool W1Connection::listMasters(std::vector<uint32_t> &ids, std::string &why)
{
    // The connector lists who listens on it; without the w1 core a request
    // would only meet the deadline.
    std::string listeners;
    if (calls_->readTextFile("/proc/net/connector", listeners)
        && listeners.find(" " + std::to_string(kW1Index) + ":" + std::to_string(kW1Value))
               == std::string::npos) {
        why = kNoW1CoreHelp;
        return false;
    }
    std::vector<W1Message> request(1);
    request[0].type = kListMasters;
    uint32_t seq = 0, ack = 0;
    if (!send(request, seq, ack, 0, why))
        return false;
    ConnectorHeader header;
    W1Message reply;
    const int got = nextReply(seq, deadline_, header, reply, why);
    if (got == 0) {
        why = std::string("the kernel's w1 core does not answer: ") + kNoW1CoreHelp;
        return false;
    }
    if (got < 0)
        return false;
    if (reply.type != kListMasters) {
        why = "the kernel answered the master list with w1 message type "
              + std::to_string(reply.type);
        return false;
    }
    ids.clear();
    for (size_t i = 0; i + 4 <= reply.payload.size(); i += 4)
        ids.push_back(get32(reply.payload.data() + i));
    return true;
}

}  // namespace tmex::kernel_w1
