// Datagrams of the kernel's w1 netlink interface: a netlink header, the
// connector header, then w1 messages, each with its commands. Building a
// request and reading a reply back, with every length checked: a reply that
// does not parse is refused, never taken for data.
#ifndef TMEXDRIVER_KERNEL_W1_W1_FRAMES_H
#define TMEXDRIVER_KERNEL_W1_W1_FRAMES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tmex::kernel_w1 {

struct ConnectorHeader {
    uint32_t idx = 0;
    uint32_t val = 0;
    uint32_t seq = 0;
    uint32_t ack = 0;
    uint16_t len = 0;  // bytes of payload after this header
    uint16_t flags = 0;
};

struct W1Command {
    uint8_t cmd = 0;
    std::vector<uint8_t> data;
};

inline W1Command makeCommand(uint8_t cmd, std::vector<uint8_t> data = {})
{
    W1Command c;
    c.cmd = cmd;
    c.data = std::move(data);
    return c;
}

// One w1 message. `id` holds the master's id (first four bytes, host order)
// or a chip's ROM. A master or chip command carries `commands`; any other
// type carries `payload` (the ids of a master list).
struct W1Message {
    uint8_t type = 0;
    uint8_t status = 0;
    std::array<uint8_t, 8> id{};
    std::vector<W1Command> commands;
    std::vector<uint8_t> payload;
};

uint16_t get16(const uint8_t *p);
uint32_t get32(const uint8_t *p);
void put16(std::vector<uint8_t> &out, uint16_t v);
void put32(std::vector<uint8_t> &out, uint32_t v);

std::array<uint8_t, 8> masterId(uint32_t id);
uint32_t masterIdOf(const std::array<uint8_t, 8> &id);

// The bytes of one w1 message with its commands (or payload), lengths filled in.
void appendW1Message(std::vector<uint8_t> &out, const W1Message &message);

// A whole datagram: netlink header (type NLMSG_DONE, `netlinkSeq`, pid 0),
// connector header with len set from `payload`, then `payload`.
std::vector<uint8_t> connectorDatagram(const ConnectorHeader &header,
                                       const std::vector<uint8_t> &payload);

// Splits a datagram into its connector header and payload. False, with
// `why` set, when a length does not add up.
bool parseConnectorDatagram(const uint8_t *bytes, size_t size, ConnectorHeader &header,
                            std::vector<uint8_t> &payload, std::string &why);

// A datagram of bundled replies holds several connector messages back to
// back, and each of those several w1 messages. False, with `why`, when a
// length does not add up.
struct ConnectorPart {
    ConnectorHeader header;
    std::vector<uint8_t> payload;
};
bool parseBundledDatagram(const uint8_t *bytes, size_t size, std::vector<ConnectorPart> &parts,
                          std::string &why);
bool parseReplyMessages(const std::vector<uint8_t> &payload, std::vector<W1Message> &messages,
                        std::string &why);

}  // namespace tmex::kernel_w1

#endif
