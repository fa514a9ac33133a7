// One netlink connector socket to the kernel's w1 core, and the exchange of
// one request for its replies.
//
// The socket binds without joining any multicast group: that needs no
// privilege, and the core answers every request to the socket that sent
// it. Replies carry the request's sequence number; a data reply (the bytes
// read, the chips found) has ack = seq + 1, a status reply the ack the
// request carried, so each request carries an ack that differs from seq + 1.
// A master's commands ask for their replies bundled: the core then packs
// them into one datagram (more when they do not fit) instead of one or two
// a command.
// Empty datagrams (a connector header with length 0) are skipped, replies to
// an earlier request that timed out are dropped, and every reply has a
// deadline, because the core answers a request it finds malformed with
// nothing at all. A master's commands wait for its bus, which the kernel's
// w1_therm holds through each parasite chip's conversion (750 ms a chip, so
// seconds for a program reading ten), so their replies are waited for
// longer than the core's own answers.
#ifndef TMEXDRIVER_KERNEL_W1_W1_CONNECTION_H
#define TMEXDRIVER_KERNEL_W1_W1_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/kernel_w1/w1_frames.h"

namespace tmex::kernel_w1 {

// How long a master's reply may wait for the bus in all.
constexpr std::chrono::milliseconds kBusyBusPatience{20000};

// Netlink traffic of every connection, for the tests and the benchmark: a
// request is one datagram sent; replies are the datagrams received, empty
// ones included. Any thread may read or reset them.
struct Traffic {
    long requests = 0;
    long replies = 0;
    long bytesOut = 0;
    long bytesIn = 0;
};
Traffic traffic();
void resetTraffic();

// What one command of a request got back.
struct CommandReply {
    uint8_t status = 0;         // 0 done, else an errno (255: a reset saw no presence)
    std::vector<uint8_t> data;  // bytes read or touched, or the ids a search found
};

class W1Connection {
public:
    W1Connection(std::shared_ptr<SystemCalls> calls, std::chrono::milliseconds replyDeadline);
    ~W1Connection();
    W1Connection(const W1Connection &) = delete;
    W1Connection &operator=(const W1Connection &) = delete;

    // Opens and binds the socket if it is not open. True, or false with
    // `why` saying what was refused and what to do.
    bool open(std::string &why);
    void close();

    enum class Outcome {
        Done,
        NoSuchMaster,
        Failed
    };
    // Sends `commands` to master `master` in one message and collects one
    // reply per command. NoSuchMaster when the core has no such master;
    // Failed, with `why`, on a socket error, a missing or unreadable reply,
    // or a refusal of the whole message.
    Outcome masterCommands(uint32_t master, const std::vector<W1Command> &commands,
                           std::vector<CommandReply> &replies, std::string &why);

    // The ids of the core's masters. False, with `why`, when there is no
    // answer (no w1 core) or the socket fails.
    bool listMasters(std::vector<uint32_t> &ids, std::string &why);

    // The wait for the core's own answers (the master list), and the slice
    // of a master's longer wait.
    void setReplyDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    void setBusyPatience(std::chrono::milliseconds patience) { patience_ = patience; }
    // Replies bundled (the default) or one datagram each, as the core sends
    // them to requests that do not ask.
    void setBundling(bool on) { bundling_ = on; }
    // The system calls this connection makes, for the link's sysfs look-ups.
    SystemCalls &calls() { return *calls_; }

private:
    bool send(const std::vector<W1Message> &messages, uint32_t &seq, uint32_t &ack, uint16_t flags,
              std::string &why);
    // Waits up to `patience` for the next datagram that belongs to request
    // `seq` and is not empty. 1 one arrived, 0 none in time, -1 socket or
    // parse error (`why`).
    int nextReply(uint32_t seq, std::chrono::milliseconds patience, ConnectorHeader &header,
                  W1Message &message, std::string &why);

    std::shared_ptr<SystemCalls> calls_;
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds patience_ = kBusyBusPatience;
    bool bundling_ = true;
    // Replies of the request under way, taken from a datagram and not yet read.
    struct Pending {
        ConnectorHeader header;
        W1Message message;
    };
    std::deque<Pending> pending_;
    int fd_ = -1;
    uint32_t seq_ = 0;
};

}  // namespace tmex::kernel_w1

#endif
