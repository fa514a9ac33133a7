#include "tools/kernel_w1_model/kernel_model.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "tmexdriver/kernel_w1/w1_frames.h"
#include "tmexdriver/kernel_w1/w1_netlink_codes.h"
#include "tmexdriver/crc/crc8.h"

using namespace tmex::kernel_w1;
using tmex::Rom;

namespace w1model {

namespace {

constexpr uint8_t kSearchByte = 0xF0;
constexpr uint8_t kAlarmSearchByte = 0xEC;
constexpr uint8_t kSkipRomByte = 0xCC;
constexpr uint8_t kMatchRomByte = 0x55;
constexpr size_t kPageSize = 4096;
constexpr size_t kHeaders = kConnectorHeaderSize + kW1MessageHeaderSize + kW1CommandHeaderSize;

void set16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
void set32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

uint64_t romToId(const Rom &rom)
{
    uint64_t v;
    std::memcpy(&v, rom.data(), 8);
    return v;
}

Rom idToRom(uint64_t v)
{
    Rom rom;
    std::memcpy(rom.data(), &v, 8);
    return rom;
}

// The netlink header the connector puts in front of what it sends.
Datagram withNetlinkHeader(const uint8_t *cn, size_t size)
{
    Datagram d;
    put32(d, uint32_t(kNetlinkHeaderSize + size));
    put16(d, kNetlinkDone);
    put16(d, 0);
    put32(d, get32(cn + 8));
    put32(d, 0);
    d.insert(d.end(), cn, cn + size);
    return d;
}

}  // namespace

struct KernelModel::Master {
    struct Chip {
        Rom rom;
        int ttl;
        bool active;
    };

    uint32_t id = 0;
    std::shared_ptr<tmex::sim::Network> bus;
    int searchCount = -1;
    int maxSlaveCount = 64;
    int slaveTtl = 10;
    uint64_t searchId = 0;  // where the next search starts
    std::vector<Chip> chips;

    // The core's bus operations, on the simulated line. A reset answers 0
    // when a presence pulse was seen and 1 when not; a shorted line reads
    // low, which looks like presence.
    int resetBus() { return bus->reset() == tmex::kResetNoPresence ? 1 : 0; }
    int touchBit(int bit) { return bus->timeSlot(bit); }
    void write8(uint8_t byte)
    {
        for (int i = 0; i < 8; ++i)
            touchBit((byte >> i) & 1);
    }
    uint8_t touch8(uint8_t byte)
    {
        uint8_t back = 0;
        for (int i = 0; i < 8; ++i)
            back |= uint8_t(touchBit((byte >> i) & 1) << i);
        return back;
    }
    uint8_t triplet(int direction)
    {
        const int bit = touchBit(1);
        const int complement = touchBit(1);
        if (bit && complement)
            return 3;
        uint8_t result;
        if (!bit && !complement) {
            result = direction ? 4 : 0;
        } else {
            direction = bit;
            result = bit ? 5 : 2;
        }
        touchBit(direction);
        return result;
    }

    // The core's search: one reset and pass per chip, starting where the
    // last one stopped, at most maxSlaveCount chips.
    template <typename Found>
    void search(uint8_t type, Found found)
    {
        uint64_t rn = searchId, lastRn = 0;
        int lastZero = -1, descBit = 64, count = 0;
        bool lastDevice = false;
        while (!lastDevice && count++ < maxSlaveCount) {
            lastRn = rn;
            rn = 0;
            if (resetBus())
                break;
            write8(type);
            uint8_t result = 0;
            for (int i = 0; i < 64; ++i) {
                const int direction = i == descBit ? 1 : i > descBit ? 0 : int((lastRn >> i) & 1);
                result = triplet(direction);
                if ((result & 3) == 3)
                    break;
                if (result == 0)
                    lastZero = i;
                rn |= uint64_t(result >> 2) << i;
            }
            if ((result & 3) != 3) {
                if (descBit == lastZero || lastZero < 0) {
                    lastDevice = true;
                    searchId = 0;
                } else {
                    searchId = rn;
                }
                descBit = lastZero;
                found(rn);
            }
        }
    }

    Chip *chip(const Rom &rom)
    {
        for (Chip &c : chips)
            if (c.rom == rom)
                return &c;
        return nullptr;
    }

    void chipFound(uint64_t rn)
    {
        const Rom rom = idToRom(rn);
        if (Chip *c = chip(rom))
            c->active = true;
        else if (rn && tmex::crc8(rom.data(), 8) == 0)
            chips.push_back({rom, slaveTtl, true});
    }

    // A search that also keeps the list of chips: chips missing from
    // slaveTtl searches in a row leave it.
    template <typename Found>
    void searchAndList(uint8_t type, Found found)
    {
        for (Chip &c : chips)
            c.active = false;
        search(type, [&](uint64_t rn) {
            chipFound(rn);
            found(rn);
        });
        std::vector<Chip> kept;
        for (Chip &c : chips) {
            if (c.active)
                c.ttl = slaveTtl;
            if (c.active || --c.ttl > 0)
                kept.push_back(c);
        }
        chips = kept;
        if (searchCount > 0)
            --searchCount;
    }
};

// The replies to one request, built as the core builds them: connector
// messages packed into one buffer of at most `maxlen` bytes, sent when the
// next part would not fit, and, unless the request asked for bundling,
// after every command. The buffer starts with a zeroed connector header, so
// a send before anything was put in it is an empty datagram.
struct KernelModel::Reply {
    uint16_t maxlen = 0;
    std::array<uint8_t, kConnectorHeaderSize> request{};
    std::array<uint8_t, kW1MessageHeaderSize> currentMessage{};
    std::vector<uint8_t> area = std::vector<uint8_t>(kConnectorHeaderSize, 0);
    long cn = -1, msg = -1, cmd = -1;
    std::vector<Datagram> *out = nullptr;

    uint8_t *at(long offset, size_t size)
    {
        if (area.size() < size_t(offset) + size)
            area.resize(size_t(offset) + size, 0);
        return area.data() + offset;
    }
    uint16_t len16(long offset) { return get16(at(offset, 2)); }
    void add16(long offset, size_t by) { set16(at(offset, 2), uint16_t(len16(offset) + by)); }
    uint16_t flags() const { return get16(request.data() + 18); }
    uint32_t requestSeq() const { return get32(request.data() + 8); }
    uint32_t requestAck() const { return get32(request.data() + 12); }

    size_t length() { return cn < 0 ? 0 : size_t(cn) + len16(cn + 16); }
    void send(size_t len) { out->push_back(withNetlinkHeader(at(0, kConnectorHeaderSize + len), kConnectorHeaderSize + len)); }
    void makeSpace(size_t space)
    {
        const size_t len = length();
        if (len + space >= maxlen) {
            send(len);
            set16(at(16, 2), 0);
            cn = msg = cmd = -1;
        }
    }
    void sendUnlessBundling()
    {
        if (!(flags() & kBundleFlag) && cn >= 0)
            makeSpace(maxlen);
    }
    void setupMessage(uint32_t ack)
    {
        if (cn >= 0 && get32(at(cn + 12, 4)) == ack) {
            msg = cn + long(kConnectorHeaderSize) + len16(cn + 16);
            return;
        }
        cn = cn >= 0 ? cn + long(kConnectorHeaderSize) + len16(cn + 16) : 0;
        std::memcpy(at(cn, kConnectorHeaderSize), request.data(), kConnectorHeaderSize);
        set16(at(cn + 16, 2), 0);
        set32(at(cn + 12, 4), ack);
        msg = cn + long(kConnectorHeaderSize);
    }
    // A data reply: the command with what it read.
    void queueCommand(uint8_t code, const std::vector<uint8_t> &data)
    {
        makeSpace(kHeaders + data.size());
        setupMessage(requestSeq() + 1);
        std::memcpy(at(msg, kW1MessageHeaderSize), currentMessage.data(), kW1MessageHeaderSize);
        add16(cn + 16, kW1MessageHeaderSize);
        set16(at(msg + 2, 2), 0);
        cmd = msg + long(kW1MessageHeaderSize);
        uint8_t *c = at(cmd, kW1CommandHeaderSize + data.size());
        c[0] = code;
        c[1] = 0;
        set16(c + 2, uint16_t(data.size()));
        if (!data.empty())
            std::memcpy(c + kW1CommandHeaderSize, data.data(), data.size());
        add16(cn + 16, kW1CommandHeaderSize + data.size());
        add16(msg + 2, kW1CommandHeaderSize + data.size());
    }
    // A status reply: the message and command headers, lengths 0.
    void queueStatus(const uint8_t *messageHeader, const uint8_t *commandHeader, int error)
    {
        makeSpace(kHeaders);
        setupMessage(requestAck());
        std::memcpy(at(msg, kW1MessageHeaderSize), messageHeader, kW1MessageHeaderSize);
        add16(cn + 16, kW1MessageHeaderSize);
        set16(at(msg + 2, 2), 0);
        *at(msg + 1, 1) = uint8_t(-error);
        if (commandHeader) {
            const long c = msg + long(kW1MessageHeaderSize);
            std::memcpy(at(c, kW1CommandHeaderSize), commandHeader, kW1CommandHeaderSize);
            add16(cn + 16, kW1CommandHeaderSize);
            add16(msg + 2, kW1CommandHeaderSize);
            set16(at(c + 2, 2), 0);
        }
        sendUnlessBundling();
    }
    // One more chip found by a search, appended to its data reply.
    void addChip(uint64_t rn)
    {
        std::array<uint8_t, kW1CommandHeaderSize> cached{};
        if (cmd >= 0)
            std::memcpy(cached.data(), at(cmd, kW1CommandHeaderSize), kW1CommandHeaderSize);
        makeSpace(sizeof rn);
        if (cmd < 0)
            queueCommand(cached[0], {});
        const long end = cmd + long(kW1CommandHeaderSize) + len16(cmd + 2);
        std::memcpy(at(end, sizeof rn), &rn, sizeof rn);
        add16(cn + 16, sizeof rn);
        add16(msg + 2, sizeof rn);
        add16(cmd + 2, sizeof rn);
    }
    void finish()
    {
        const size_t len = length();
        if (len)
            send(len);
    }
};

struct KernelModel::State {
    std::vector<std::unique_ptr<Master>> masters;  // newest first, as the kernel lists them
    bool searchBeforeEachRequest = false;
    long automaticSearches = 0;
    bool connector = true;
    bool w1Core = true;
    bool privileged = false;
    int socketRefusal = 0;

    Master *master(uint32_t id)
    {
        for (auto &m : masters)
            if (m->id == id)
                return m.get();
        return nullptr;
    }
};

KernelModel::KernelModel() : state_(std::make_unique<State>()) {}
KernelModel::~KernelModel() = default;

uint32_t KernelModel::addMaster(std::shared_ptr<tmex::sim::Network> bus)
{
    uint32_t id = 1;
    while (state_->master(id))
        ++id;
    auto m = std::make_unique<Master>();
    m->id = id;
    m->bus = std::move(bus);
    state_->masters.insert(state_->masters.begin(), std::move(m));
    return id;
}

void KernelModel::removeMaster(uint32_t id)
{
    auto &ms = state_->masters;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [&](auto &m) { return m->id == id; }), ms.end());
}

std::vector<uint32_t> KernelModel::masters() const
{
    std::vector<uint32_t> ids;
    for (auto &m : state_->masters)
        ids.push_back(m->id);
    return ids;
}

void KernelModel::setSearchCount(uint32_t id, int count)
{
    if (Master *m = state_->master(id))
        m->searchCount = count;
}

void KernelModel::setSearchBeforeEachRequest(bool on) { state_->searchBeforeEachRequest = on; }
long KernelModel::automaticSearches() const { return state_->automaticSearches; }

std::vector<Rom> KernelModel::chipList(uint32_t id) const
{
    std::vector<Rom> roms;
    if (Master *m = state_->master(id))
        for (auto &c : m->chips)
            roms.push_back(c.rom);
    return roms;
}

void KernelModel::setConnectorLoaded(bool loaded) { state_->connector = loaded; }
void KernelModel::setW1CoreLoaded(bool loaded) { state_->w1Core = loaded; }
void KernelModel::setPrivileged(bool privileged) { state_->privileged = privileged; }
void KernelModel::setSocketRefusal(int error) { state_->socketRefusal = error; }
bool KernelModel::connectorLoaded() const { return state_->connector; }
bool KernelModel::w1CoreLoaded() const { return state_->w1Core; }
bool KernelModel::privileged() const { return state_->privileged; }
int KernelModel::socketRefusal() const { return state_->socketRefusal; }

bool KernelModel::readSysfs(const std::string &path, std::string &text) const
{
    for (auto &m : state_->masters) {
        const std::string folder = "/sys/bus/w1/devices/w1_bus_master" + std::to_string(m->id) + "/";
        if (path == folder + "w1_master_search")
            text = std::to_string(m->searchCount) + "\n";
        else if (path == folder + "w1_master_max_slave_count")
            text = std::to_string(m->maxSlaveCount) + "\n";
        else
            continue;
        return true;
    }
    return false;
}

std::vector<Datagram> KernelModel::handle(uint32_t portId, const uint8_t *bytes, size_t size)
{
    (void)portId;  // every reply goes back to the sender
    std::vector<Datagram> out;
    State &s = *state_;
    if (s.searchBeforeEachRequest) {
        for (auto &m : s.masters) {
            if (m->searchCount != 0) {
                m->searchAndList(kSearchByte, [](uint64_t) {});
                ++s.automaticSearches;
            }
        }
    }

    // The connector drops what does not add up, and what no one listens for.
    if (size < kNetlinkHeaderSize)
        return out;
    const uint32_t netlinkLen = get32(bytes);
    const long len = long(netlinkLen) - long(kNetlinkHeaderSize);
    if (len < long(kConnectorHeaderSize) || size < netlinkLen || len > long(kConnectorMaxPayload))
        return out;
    const uint8_t *cn = bytes + kNetlinkHeaderSize;
    const uint16_t cnLen = get16(cn + 16);
    if (netlinkLen < kNetlinkHeaderSize + kConnectorHeaderSize + cnLen)
        return out;
    if (get32(cn) != kW1Index || get32(cn + 4) != kW1Value || !s.w1Core)
        return out;
    const uint8_t *payload = cn + kConnectorHeaderSize;
    const uint32_t seq = get32(cn + 8);

    auto headerAt = [&](size_t offset, size_t want, size_t avail) {
        std::vector<uint8_t> h(want, 0);
        std::memcpy(h.data(), payload + offset, std::min(want, avail));
        return h;
    };
    auto sendError = [&](size_t offset, size_t avail, int error) {
        std::vector<uint8_t> d(cn, cn + kConnectorHeaderSize);
        set16(d.data() + 16, uint16_t(kW1MessageHeaderSize));
        std::vector<uint8_t> m = headerAt(offset, kW1MessageHeaderSize, avail);
        set16(m.data() + 2, 0);
        m[1] = uint8_t(-error);
        d.insert(d.end(), m.begin(), m.end());
        out.push_back(withNetlinkHeader(d.data(), d.size()));
    };

    if (get16(cn + 18) & ~kBundleFlag) {
        sendError(0, cnLen, -EINVAL);
        return out;
    }

    auto messageFits = [&](size_t off, size_t left) {
        return left >= kW1MessageHeaderSize && get16(payload + off + 2) + kW1MessageHeaderSize <= left;
    };

    // First pass: count the commands, to size the reply buffer. A length
    // that does not add up ends everything: no reply at all.
    int err = 0, nodes = 0, commands = 0;
    size_t slaveLen = 0;
    for (size_t left = cnLen, off = 0; left && !err;) {
        if (!messageFits(off, left)) {
            err = -E2BIG;
            break;
        }
        const uint8_t *m = payload + off;
        const uint16_t mlen = get16(m + 2);
        if (m[0] == kMasterCommand || m[0] == kSlaveCommand) {
            ++nodes;
            int lists = 0;
            for (size_t cleft = mlen, coff = 0; cleft;) {
                if (cleft < kW1CommandHeaderSize)
                    break;
                const uint8_t *c = m + kW1MessageHeaderSize + coff;
                if (get16(c + 2) + kW1CommandHeaderSize > cleft)
                    break;
                if (c[0] == kCmdSearch || c[0] == kCmdAlarmSearch || c[0] == kCmdListSlaves)
                    ++lists;
                ++commands;
                coff += kW1CommandHeaderSize + get16(c + 2);
                cleft -= kW1CommandHeaderSize + get16(c + 2);
            }
            if (lists)
                if (Master *d = s.master(get32(m + 4)))
                    slaveLen += 8 * size_t(lists) * (d->chips.size() + size_t(d->maxSlaveCount));
        }
        off += kW1MessageHeaderSize + mlen;
        left -= kW1MessageHeaderSize + mlen;
    }
    Reply reply;
    reply.out = &out;
    std::memcpy(reply.request.data(), cn, kConnectorHeaderSize);
    if (nodes) {
        size_t replySize = kConnectorHeaderSize + cnLen + slaveLen;
        if (get16(cn + 18) & kBundleFlag)
            replySize += 2 * size_t(commands) * kHeaders;
        reply.maxlen = uint16_t(std::min(kConnectorMaxPayload, replySize));
    }

    struct Node {
        size_t offset;
        Master *master;
        Master::Chip *chip;
    };
    std::vector<Node> queued;
    for (size_t left = cnLen, off = 0; left && !err;) {
        if (!messageFits(off, left)) {
            err = -E2BIG;
            break;
        }
        const uint8_t *m = payload + off;
        const uint16_t mlen = get16(m + 2);
        Master *master = nullptr;
        Master::Chip *chip = nullptr;
        if (m[0] == kListMasters) {
            // Answered at once: the ids, newest master first.
            std::vector<uint8_t> d(kConnectorHeaderSize + kW1MessageHeaderSize, 0xA5);
            auto start = [&]() {
                d.resize(kConnectorHeaderSize + kW1MessageHeaderSize);
                set32(d.data(), kW1Index);
                set32(d.data() + 4, kW1Value);
                set32(d.data() + 8, seq);
                set32(d.data() + 12, seq + 1);
                set16(d.data() + 16, uint16_t(kW1MessageHeaderSize));
                d[20] = kListMasters;
                d[21] = 0;
                set16(d.data() + 22, 0);
            };
            start();
            for (auto &each : s.masters) {
                if (size_t(get16(d.data() + 16)) + 4 > kPageSize - kConnectorHeaderSize) {
                    out.push_back(withNetlinkHeader(d.data(), d.size()));
                    start();
                }
                put32(d, each->id);
                set16(d.data() + 16, uint16_t(get16(d.data() + 16) + 4));
                set16(d.data() + 22, uint16_t(get16(d.data() + 22) + 4));
            }
            out.push_back(withNetlinkHeader(d.data(), d.size()));
            err = 0;
        } else if (!mlen) {
            err = -EPROTO;
        } else if (m[0] == kMasterCommand) {
            master = s.master(get32(m + 4));
            err = master ? 0 : -ENODEV;
        } else if (m[0] == kSlaveCommand) {
            Rom rom;
            std::memcpy(rom.data(), m + 4, 8);
            for (auto &each : s.masters)
                if ((chip = each->chip(rom)) != nullptr) {
                    master = each.get();
                    break;
                }
            err = master ? 0 : -ENODEV;
        } else {
            err = -EPROTO;
        }
        if (master)
            queued.push_back({off, master, chip});
        if (err)
            sendError(off, left, err);
        off += kW1MessageHeaderSize + mlen;
        left -= kW1MessageHeaderSize + mlen;
        if (err == -ENODEV)
            err = 0;
    }

    // The masters' threads then carry out the queued messages, one by one.
    for (const Node &node : queued) {
        Master &d = *node.master;
        const uint8_t *m = payload + node.offset;
        std::memcpy(reply.currentMessage.data(), m, kW1MessageHeaderSize);
        size_t mlen = get16(m + 2);
        const uint8_t *c = m + kW1MessageHeaderSize;
        int error = 0;
        if (node.chip) {
            if (d.resetBus()) {
                error = -ENODEV;
            } else if (d.chips.size() == 1) {
                d.write8(kSkipRomByte);
            } else {
                d.write8(kMatchRomByte);
                for (uint8_t b : node.chip->rom)
                    d.write8(b);
            }
        }
        while (mlen && !error) {
            if (mlen < kW1CommandHeaderSize || get16(c + 2) + kW1CommandHeaderSize > mlen) {
                error = -E2BIG;
                break;
            }
            const uint8_t code = c[0];
            std::vector<uint8_t> data(c + kW1CommandHeaderSize, c + kW1CommandHeaderSize + get16(c + 2));
            size_t consumed = kW1CommandHeaderSize + data.size();
            auto io = [&]() {
                switch (code) {
                case kCmdTouch:
                    for (uint8_t &b : data)
                        b = d.touch8(b);
                    reply.queueCommand(code, data);
                    return 0;
                case kCmdRead:
                    for (uint8_t &b : data)
                        b = d.touch8(0xFF);
                    reply.queueCommand(code, data);
                    return 0;
                case kCmdWrite:
                    for (uint8_t b : data)
                        d.write8(b);
                    return 0;
                default: return -EINVAL;
                }
            };
            if (node.chip) {
                error = io();
            } else {
                switch (code) {
                case kCmdSearch:
                case kCmdAlarmSearch:
                case kCmdListSlaves:
                    // The core sets the request's own length to 0 here, so
                    // the next command is looked for right after its header.
                    consumed = kW1CommandHeaderSize;
                    reply.queueCommand(code, {});
                    if (code == kCmdListSlaves) {
                        for (auto &chip : d.chips)
                            reply.addChip(romToId(chip.rom));
                    } else {
                        d.searchAndList(code == kCmdAlarmSearch ? kAlarmSearchByte : kSearchByte,
                                        [&](uint64_t rn) { reply.addChip(rn); });
                    }
                    error = 0;
                    break;
                case kCmdRead:
                case kCmdWrite:
                case kCmdTouch: error = io(); break;
                case kCmdReset: error = d.resetBus(); break;
                case kCmdSlaveAdd:
                case kCmdSlaveRemove: {
                    error = -EINVAL;
                    if (data.size() != 8)
                        break;
                    Rom rom;
                    std::memcpy(rom.data(), data.data(), 8);
                    Master::Chip *known = d.chip(rom);
                    if (code == kCmdSlaveAdd && !known) {
                        d.chips.push_back({rom, d.slaveTtl, true});
                        error = 0;
                    } else if (code == kCmdSlaveRemove && known) {
                        d.chips.erase(d.chips.begin() + (known - d.chips.data()));
                        error = 0;
                    }
                    break;
                }
                default: error = -EINVAL; break;
                }
            }
            reply.sendUnlessBundling();
            std::array<uint8_t, kW1CommandHeaderSize> header{};
            std::memcpy(header.data(), c, kW1CommandHeaderSize);
            reply.queueStatus(m, header.data(), error);
            error = 0;
            c += consumed;
            mlen -= std::min(mlen, consumed);
        }
        if (error) {
            std::array<uint8_t, kW1CommandHeaderSize> header{};
            const size_t avail = size_t(payload + cnLen - c);
            std::memcpy(header.data(), c, std::min(avail, header.size()));
            reply.queueStatus(m, header.data(), error);
        }
    }
    reply.finish();
    return out;
}

}  // namespace w1model
