#include "tmexdriver/kernel_w1/w1_frames.h"

#include <cstring>

#include "tmexdriver/kernel_w1/w1_netlink_codes.h"

namespace tmex::kernel_w1 {

uint16_t get16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
}

std::array<uint8_t, 8> masterId(uint32_t id)
{
    std::array<uint8_t, 8> bytes{};
    std::memcpy(bytes.data(), &id, sizeof id);
    return bytes;
}

uint32_t masterIdOf(const std::array<uint8_t, 8> &id)
{
    return get32(id.data());
}

void appendW1Message(std::vector<uint8_t> &out, const W1Message &message)
{
    size_t len = message.payload.size();
    for (const W1Command &c : message.commands)
        len += kW1CommandHeaderSize + c.data.size();
    out.push_back(message.type);
    out.push_back(message.status);
    put16(out, uint16_t(len));
    out.insert(out.end(), message.id.begin(), message.id.end());
    for (const W1Command &c : message.commands) {
        out.push_back(c.cmd);
        out.push_back(0);
        put16(out, uint16_t(c.data.size()));
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    out.insert(out.end(), message.payload.begin(), message.payload.end());
}

std::vector<uint8_t> connectorDatagram(const ConnectorHeader &header,
                                       const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> out;
    const size_t total = kNetlinkHeaderSize + kConnectorHeaderSize + payload.size();
    out.reserve(total);
    put32(out, uint32_t(total));
    put16(out, kNetlinkDone);
    put16(out, 0);
    put32(out, header.seq);
    put32(out, 0);
    put32(out, header.idx);
    put32(out, header.val);
    put32(out, header.seq);
    put32(out, header.ack);
    put16(out, uint16_t(payload.size()));
    put16(out, header.flags);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool parseConnectorDatagram(const uint8_t *bytes, size_t size, ConnectorHeader &header,
                            std::vector<uint8_t> &payload, std::string &why)
{
    if (size < kNetlinkHeaderSize + kConnectorHeaderSize) {
        why = "a " + std::to_string(size) + "-byte datagram is too short for its headers";
        return false;
    }
    const uint32_t netlinkLen = get32(bytes);
    if (netlinkLen > size || netlinkLen < kNetlinkHeaderSize + kConnectorHeaderSize) {
        why = "the netlink length " + std::to_string(netlinkLen) + " does not fit the "
              + std::to_string(size) + "-byte datagram";
        return false;
    }
    const uint8_t *cn = bytes + kNetlinkHeaderSize;
    header.idx = get32(cn);
    header.val = get32(cn + 4);
    header.seq = get32(cn + 8);
    header.ack = get32(cn + 12);
    header.len = get16(cn + 16);
    header.flags = get16(cn + 18);
    if (kNetlinkHeaderSize + kConnectorHeaderSize + header.len > netlinkLen) {
        why = "the connector length " + std::to_string(header.len)
              + " runs past the end of the datagram";
        return false;
    }
    const uint8_t *data = cn + kConnectorHeaderSize;
    payload.assign(data, data + header.len);
    return true;
}

namespace {

// One w1 message of a reply at `p`, `avail` bytes on; `used` its size.
bool parseOneMessage(const uint8_t *p, size_t avail, W1Message &message, size_t &used,
                     std::string &why)
{
    if (avail < kW1MessageHeaderSize) {
        why = "the reply's w1 header is cut short";
        return false;
    }
    message = W1Message{};
    message.type = p[0];
    message.status = p[1];
    const uint16_t len = get16(p + 2);
    std::memcpy(message.id.data(), p + 4, message.id.size());
    if (kW1MessageHeaderSize + len > avail) {
        why = "the reply's w1 length " + std::to_string(len) + " runs past its "
              + std::to_string(avail - kW1MessageHeaderSize) + " bytes";
        return false;
    }
    used = kW1MessageHeaderSize + len;
    const uint8_t *data = p + kW1MessageHeaderSize;
    if (message.type == kListMasters) {
        if (len % 4 != 0) {
            why = "a master list of " + std::to_string(len) + " bytes is not whole ids";
            return false;
        }
        message.payload.assign(data, data + len);
        return true;
    }
    if (message.type != kMasterCommand && message.type != kSlaveCommand) {
        why = "a reply of w1 message type " + std::to_string(message.type);
        return false;
    }
    if (len == 0)
        return true;
    if (len < kW1CommandHeaderSize || kW1CommandHeaderSize + get16(data + 2) != len) {
        why = "the reply's command length does not match its message";
        return false;
    }
    W1Command command;
    command.cmd = data[0];
    command.data.assign(data + kW1CommandHeaderSize, data + len);
    message.commands.push_back(std::move(command));
    return true;
}

}  // namespace

bool parseBundledDatagram(const uint8_t *bytes, size_t size, std::vector<ConnectorPart> &parts,
                          std::string &why)
{
    parts.clear();
    ConnectorPart first;
    if (!parseConnectorDatagram(bytes, size, first.header, first.payload, why))
        return false;
    const size_t end = get32(bytes);
    size_t at = kNetlinkHeaderSize + kConnectorHeaderSize + first.header.len;
    parts.push_back(std::move(first));
    // Further connector messages follow back to back, each with its header.
    while (at < end) {
        if (end - at < kConnectorHeaderSize) {
            why = "a connector header is cut short at the datagram's end";
            return false;
        }
        ConnectorPart part;
        const uint8_t *cn = bytes + at;
        part.header.idx = get32(cn);
        part.header.val = get32(cn + 4);
        part.header.seq = get32(cn + 8);
        part.header.ack = get32(cn + 12);
        part.header.len = get16(cn + 16);
        part.header.flags = get16(cn + 18);
        if (at + kConnectorHeaderSize + part.header.len > end) {
            why = "the connector length " + std::to_string(part.header.len)
                  + " runs past the end of the datagram";
            return false;
        }
        part.payload.assign(cn + kConnectorHeaderSize, cn + kConnectorHeaderSize + part.header.len);
        at += kConnectorHeaderSize + part.header.len;
        parts.push_back(std::move(part));
    }
    return true;
}

bool parseReplyMessages(const std::vector<uint8_t> &payload, std::vector<W1Message> &messages,
                        std::string &why)
{
    messages.clear();
    for (size_t at = 0; at < payload.size();) {
        W1Message message;
        size_t used = 0;
        if (!parseOneMessage(payload.data() + at, payload.size() - at, message, used, why))
            return false;
        messages.push_back(std::move(message));
        at += used;
    }
    if (messages.empty()) {
        why = "the reply's w1 header is cut short";
        return false;
    }
    return true;
}

}  // namespace tmex::kernel_w1
