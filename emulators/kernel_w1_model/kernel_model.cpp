/*
 * Answers w1 netlink datagrams and sysfs reads and writes from simulated masters, in the way the
 * Linux connector and w1 core would. A request passes the connector's checks, is measured once to
 * size the reply buffer, then walked again to refuse bad messages and queue good ones, which run
 * last. Reply packs their results into connector messages and sends them as datagrams, while
 * refusals and the master list bypass its buffer and go out at once. State holds the masters and
 * the switches that decide which kernel parts appear loaded. The sysfs calls work on the same
 * masters and chip lists, so a search through netlink changes which paths exist.
 */
#include "emulators/kernel_w1_model/kernel_model.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "emulators/kernel_w1_model/w1_kernel_abi.h"
#include "emulators/kernel_w1_model/w1_therm_model.h"
#include "tmexdriver/kernel_w1/w1_frames.h"
#include "tmexdriver/network/rom_names.h"

using namespace w1model::abi;
using tmex::Rom;
using tmex::kernel_w1::get16;
using tmex::kernel_w1::get32;
using tmex::kernel_w1::put16;
using tmex::kernel_w1::put32;

namespace w1model {

namespace {

constexpr uint8_t kSearchByte = 0xF0;
constexpr uint8_t kAlarmSearchByte = 0xEC;
constexpr uint8_t kSkipRomByte = 0xCC;
constexpr uint8_t kMatchRomByte = 0x55;
constexpr size_t kPageSize = 4096;
// The headers in front of one command's data in a reply: 20 + 12 + 4 = 36 bytes.
constexpr size_t kHeaders = kConnectorHeader + kMessageHeader + kCommandHeader;

// Where the fields sit in the headers (cn_msg, w1_netlink_msg,
// w1_netlink_cmd), counted from each header's start.
namespace cn {
constexpr long kIdx = 0, kVal = 4, kSeq = 8, kAck = 12, kLen = 16, kFlags = 18;
}
namespace msg {
constexpr long kType = 0, kStatus = 1, kLen = 2, kId = 4;
}
namespace cmd {
constexpr long kCode = 0, kLen = 2;
}

// Fields are in host byte order, as netlink carries them, and memcpy allows an odd address.
void set16(uint8_t *p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}
void set32(uint8_t *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Keeps the ROM's bytes in memory order; on a little-endian machine the family code is the low
// byte of the number.
uint64_t romToId(const Rom &rom)
{
    uint64_t v;
    std::memcpy(&v, rom.data(), 8);
    return v;
}

// The netlink header the connector puts in front of what it sends.
Datagram withNetlinkHeader(const uint8_t *cnMessage, size_t size)
{
    Datagram d;
    // The length counts the netlink header itself. The sequence number repeats the connector's,
    // and a port of 0 marks the kernel as sender.
    put32(d, uint32_t(kNetlinkHeader + size));
    put16(d, kNetlinkDone);
    put16(d, 0);
    put32(d, get32(cnMessage + cn::kSeq));
    put32(d, 0);
    d.insert(d.end(), cnMessage, cnMessage + size);
    return d;
}

// The fields of one w1 message or command header, read by name.
struct MessageHeader {
    uint8_t type;
    uint16_t len;
    // Reads the header unchecked, so the caller must first know that a whole one is there.
    explicit MessageHeader(const uint8_t *m) : type(m[msg::kType]), len(get16(m + msg::kLen)) {}
};
struct CommandHeader {
    uint8_t code;
    uint16_t len;
    explicit CommandHeader(const uint8_t *c) : code(c[cmd::kCode]), len(get16(c + cmd::kLen)) {}
};

}  // namespace

// The replies to one request, built as the core builds them: connector
// messages packed into one buffer of at most `maxlen` bytes, sent when the
// next part would not fit, and, unless the request asked for bundling,
// after every command. The buffer starts with a zeroed connector header, so
// a send before anything was put in it is an empty datagram.
struct KernelModel::Reply {
    uint16_t maxlen = 0;
    // The request's connector header, the template for each connector message in the replies.
    std::array<uint8_t, kConnectorHeader> request{};
    // The header of the message being run. It is kept so that a data reply can be reopened after a
    // send emptied the buffer.
    std::array<uint8_t, kMessageHeader> currentMessage{};
    std::vector<uint8_t> area = std::vector<uint8_t>(kConnectorHeader, 0);
    // Offsets of the open connector message, w1 message and command; -1 means none is open. They
    // are not pointers because growing `area` may move it.
    long cnAt = -1, msgAt = -1, cmdAt = -1;
    std::vector<Datagram> *out = nullptr;

    // Grows the area with zeros when needed. The pointer holds only until a later call grows the
    // area again.
    uint8_t *at(long offset, size_t size)
    {
        if (area.size() < size_t(offset) + size)
            area.resize(size_t(offset) + size, 0);
        return area.data() + offset;
    }
    uint16_t len16(long offset) { return get16(at(offset, 2)); }
    void add16(long offset, size_t by) { set16(at(offset, 2), uint16_t(len16(offset) + by)); }
    uint16_t flags() const { return get16(request.data() + cn::kFlags); }
    uint32_t requestSeq() const { return get32(request.data() + cn::kSeq); }
    uint32_t requestAck() const { return get32(request.data() + cn::kAck); }

    // Leaves out one connector header, which send adds back. With a first message of 16 payload
    // bytes the length is 0 + 16, and 36 bytes go out.
    size_t length() { return cnAt < 0 ? 0 : size_t(cnAt) + len16(cnAt + cn::kLen); }
    void send(size_t len)
    {
        out->push_back(withNetlinkHeader(at(0, kConnectorHeader + len), kConnectorHeader + len));
    }
    // Sends what is buffered when the new part would reach `maxlen`, not just pass it: 60 bytes
    // used and 40 wanted of 100 already triggers it. Callers must take their offsets after this
    // call, since a send resets them to -1.
    void makeSpace(size_t space)
    {
        const size_t len = length();
        if (len + space >= maxlen) {
            send(len);
            set16(at(cn::kLen, 2), 0);
            cnAt = msgAt = cmdAt = -1;
        }
    }
    void sendUnlessBundling()
    {
        // Asking for `maxlen` bytes satisfies the test in makeSpace whatever is buffered, which
        // forces the send. The check of cnAt keeps an empty datagram from going out.
        if (!(flags() & kBundle) && cnAt >= 0)
            makeSpace(maxlen);
    }
    // Consecutive parts with the same ack share one connector message; a different ack opens a new
    // one behind it. For a request with seq 7 and ack 3, data replies carry ack 8 and status
    // replies ack 3, so in a bundle they normally alternate between messages.
    void setupMessage(uint32_t ack)
    {
        if (cnAt >= 0 && get32(at(cnAt + cn::kAck, 4)) == ack) {
            msgAt = cnAt + long(kConnectorHeader) + len16(cnAt + cn::kLen);
            return;
        }
        // A new connector message starts right behind the payload of the last one, or at 0 in an
        // empty buffer.
        cnAt = cnAt >= 0 ? cnAt + long(kConnectorHeader) + len16(cnAt + cn::kLen) : 0;
        std::memcpy(at(cnAt, kConnectorHeader), request.data(), kConnectorHeader);
        set16(at(cnAt + cn::kLen, 2), 0);
        set32(at(cnAt + cn::kAck, 4), ack);
        msgAt = cnAt + long(kConnectorHeader);
    }
    // A data reply: the command with what it read.
    void queueCommand(uint8_t code, const std::vector<uint8_t> &data)
    {
        makeSpace(kHeaders + data.size());
        setupMessage(requestSeq() + 1);
        std::memcpy(at(msgAt, kMessageHeader), currentMessage.data(), kMessageHeader);
        add16(cnAt + cn::kLen, kMessageHeader);
        // The copied header still has the request's length; it restarts at 0 and counts only what
        // the reply adds.
        set16(at(msgAt + msg::kLen, 2), 0);
        cmdAt = msgAt + long(kMessageHeader);
        uint8_t *c = at(cmdAt, kCommandHeader + data.size());
        c[cmd::kCode] = code;
        c[1] = 0;
        set16(c + cmd::kLen, uint16_t(data.size()));
        if (!data.empty())
            std::memcpy(c + kCommandHeader, data.data(), data.size());
        // A command counts in both enclosing lengths, while the w1 message header was counted only
        // in the connector's.
        add16(cnAt + cn::kLen, kCommandHeader + data.size());
        add16(msgAt + msg::kLen, kCommandHeader + data.size());
    }
    // A status reply: the message and command headers, lengths 0.
    void queueStatus(const uint8_t *messageHeader, const uint8_t *commandHeader, int error)
    {
        // The status byte set below is the negated error cut to 8 bits: -ENODEV gives 19, while a
        // positive 1 would give 255.
        makeSpace(kHeaders);
        setupMessage(requestAck());
        std::memcpy(at(msgAt, kMessageHeader), messageHeader, kMessageHeader);
        add16(cnAt + cn::kLen, kMessageHeader);
        set16(at(msgAt + msg::kLen, 2), 0);
        *at(msgAt + msg::kStatus, 1) = uint8_t(-error);
        if (commandHeader) {
            const long c = msgAt + long(kMessageHeader);
            std::memcpy(at(c, kCommandHeader), commandHeader, kCommandHeader);
            add16(cnAt + cn::kLen, kCommandHeader);
            add16(msgAt + msg::kLen, kCommandHeader);
            // The copy brought along the length of the request's data, which a status does not
            // repeat.
            set16(at(c + cmd::kLen, 2), 0);
        }
        sendUnlessBundling();
    }
    // One more chip found by a search, appended to its data reply.
    void addChip(uint64_t rn)
    {
        // makeSpace may send the buffer and forget the open command, so its code is saved first.
        // The chips that follow then continue under a new data reply with the same code.
        std::array<uint8_t, kCommandHeader> cached{};
        if (cmdAt >= 0)
            std::memcpy(cached.data(), at(cmdAt, kCommandHeader), kCommandHeader);
        makeSpace(sizeof rn);
        if (cmdAt < 0)
            queueCommand(cached[cmd::kCode], {});
        // Appending here relies on the open command being the last thing in the buffer.
        const long end = cmdAt + long(kCommandHeader) + len16(cmdAt + cmd::kLen);
        std::memcpy(at(end, sizeof rn), &rn, sizeof rn);
        add16(cnAt + cn::kLen, sizeof rn);
        add16(msgAt + msg::kLen, sizeof rn);
        // All three nested lengths grow by 8, so the reply is complete after each chip and can be
        // sent at that point.
        add16(cmdAt + cmd::kLen, sizeof rn);
    }
    void finish()
    {
        // Sends what bundling held back; when the last status has already gone out, the length is
        // 0 and nothing follows.
        const size_t len = length();
        if (len)
            send(len);
    }
};

struct KernelModel::State {
    // Held by pointer, so inserting at the front does not move the masters, and a pointer from
    // master() lasts until that master is removed.
    std::vector<std::unique_ptr<ModelMaster>> masters;  // newest first, as the kernel lists them
    bool searchBeforeEachRequest = false;
    long automaticSearches = 0;
    bool connector = true;
    bool w1Core = true;
    bool privileged = false;
    bool root = false;
    bool w1ThermLoaded = true;
    int socketRefusal = 0;
    std::chrono::milliseconds busHold{0};
    // Waits really block the calling thread unless setSleep installs another function.
    W1ThermModel therm{[](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};

    ModelMaster *master(uint32_t id)
    {
        for (auto &m : masters)
            if (m->id() == id)
                return m.get();
        return nullptr;
    }
    // The kernel's search of a master, with its family drivers bound to the
    // chips it adds.
    void searchAndList(ModelMaster &m, uint8_t type, const std::function<void(uint64_t)> &found)
    {
        // The second callback binds the thermometer model to a chip as it is added, but only while
        // that driver counts as loaded.
        m.searchAndList(type, found, [&](ModelMaster::Chip &c) {
            if (w1ThermLoaded)
                therm.bind(m, c);
        });
    }
};

// One request as the core works through it: the connector header, its
// payload, and the replies built.
struct KernelModel::Request {
    // Both pointers lead into the caller's datagram, so a Request must not outlive the call to
    // handle.
    const uint8_t *cnMessage;
    const uint8_t *payload;
    uint16_t payloadLen;
    uint32_t seq;
    Reply reply;
    std::vector<Datagram> *out;
};

KernelModel::KernelModel() : state_(std::make_unique<State>()) {}
// Defined here because State is complete only in this file, and the unique_ptr needs that to
// delete it.
KernelModel::~KernelModel() = default;

uint32_t KernelModel::addMaster(std::shared_ptr<tmex::sim::Network> bus)
{
    // Takes the lowest free id: with masters 1 and 3 present the next is 2. An id can therefore
    // come back after its master was removed.
    uint32_t id = 1;
    while (state_->master(id))
        ++id;
    state_->masters.insert(state_->masters.begin(),
                           std::make_unique<ModelMaster>(id, std::move(bus)));
    return id;
}

void KernelModel::removeMaster(uint32_t id)
{
    auto &ms = state_->masters;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [&](auto &m) { return m->id() == id; }),
             ms.end());
}

std::vector<uint32_t> KernelModel::masters() const
{
    std::vector<uint32_t> ids;
    for (auto &m : state_->masters)
        ids.push_back(m->id());
    return ids;
}

void KernelModel::setSearchCount(uint32_t id, int count)
{
    if (ModelMaster *m = state_->master(id))
        m->searchCount = count;
}

// The ROMs reported to the callback are not needed: the search is run for its effect on the
// master's chip list. An unknown id is ignored and not counted.
void KernelModel::searchOnce(uint32_t id)
{
    if (ModelMaster *m = state_->master(id)) {
        state_->searchAndList(*m, kSearchByte, [](uint64_t) {});
        ++state_->automaticSearches;
    }
}

void KernelModel::setSearchBeforeEachRequest(bool on)
{
    state_->searchBeforeEachRequest = on;
}
long KernelModel::automaticSearches() const
{
    return state_->automaticSearches;
}

std::vector<Rom> KernelModel::chipList(uint32_t id) const
{
    std::vector<Rom> roms;
    if (ModelMaster *m = state_->master(id))
        for (auto &c : m->chips())
            roms.push_back(c.rom);
    return roms;
}

void KernelModel::setConnectorLoaded(bool loaded)
{
    state_->connector = loaded;
}
void KernelModel::setW1CoreLoaded(bool loaded)
{
    state_->w1Core = loaded;
}
void KernelModel::setSocketRefusal(int error)
{
    state_->socketRefusal = error;
}
bool KernelModel::connectorLoaded() const
{
    return state_->connector;
}
bool KernelModel::w1CoreLoaded() const
{
    return state_->w1Core;
}
bool KernelModel::privileged() const
{
    return state_->privileged;
}
int KernelModel::socketRefusal() const
{
    return state_->socketRefusal;
}

void KernelModel::setW1ThermLoaded(bool loaded)
{
    state_->w1ThermLoaded = loaded;
    for (auto &m : state_->masters)
        for (ModelMaster::Chip &c : m->chips()) {
            // Loading skips chips that are already bound. Unloading clears the mark on each chip,
            // which also hides its thermometer files from the sysfs calls.
            if (loaded && !c.therm)
                state_->therm.bind(*m, c);
            c.therm = c.therm && loaded;
        }
}

void KernelModel::setRoot(bool root)
{
    state_->root = root;
}

void KernelModel::setSleep(std::function<void(std::chrono::milliseconds)> sleep)
{
    state_->therm.setSleep(std::move(sleep));
}

void KernelModel::holdBusFor(std::chrono::milliseconds time)
{
    state_->busHold = time;
}

std::chrono::milliseconds KernelModel::takeBusHold()
{
    // Reads and clears the hold in one step, so one holdBusFor is delivered to one caller and the
    // next call gets 0.
    return std::exchange(state_->busHold, std::chrono::milliseconds(0));
}

long KernelModel::usbTransfers(uint32_t id) const
{
    const ModelMaster *m = state_->master(id);
    return m ? m->usbTransfers() : 0;
}

long KernelModel::bitSlots(uint32_t id) const
{
    const ModelMaster *m = state_->master(id);
    return m ? m->bitSlots() : 0;
}

long KernelModel::resets(uint32_t id) const
{
    const ModelMaster *m = state_->master(id);
    return m ? m->resets() : 0;
}

long KernelModel::poweredConversions() const
{
    return state_->therm.poweredConversions();
}

// The master or chip a sysfs path names, and the file in its folder.
struct SysfsFile {
    ModelMaster *master = nullptr;
    ModelMaster::Chip *chip = nullptr;  // null: the master's own folder
    std::string name;
};

// Splits a path at its last slash: "/sys/bus/w1/devices/w1_bus_master1/therm_bulk_read" gives the
// folder "w1_bus_master1" and the file "therm_bulk_read". It finds the folder only; whether the
// file exists is for the caller to judge. On false, `file` may be partly filled and must not be
// used.
static bool findSysfsFile(std::vector<std::unique_ptr<ModelMaster>> &masters,
                          const std::string &path, SysfsFile &file)
{
    const std::string devices = "/sys/bus/w1/devices/";
    const size_t slash = path.rfind('/');
    // The second test refuses a name directly under the devices folder, whose last slash is the
    // prefix's own.
    if (path.compare(0, devices.size(), devices) != 0 || slash < devices.size())
        return false;
    const std::string folder = path.substr(devices.size(), slash - devices.size());
    file.name = path.substr(slash + 1);
    for (auto &m : masters) {
        file.master = m.get();
        if (folder == "w1_bus_master" + std::to_string(m->id()))
            return true;
        for (ModelMaster::Chip &c : m->chips())
            if (folder == tmex::linuxW1Name(c.rom)) {
                file.chip = &c;
                return true;
            }
    }
    return false;
}

// The bulk file shows up in a master's folder only while at least one of its chips is bound to the
// thermometer driver.
static bool anyTherm(ModelMaster &m)
{
    return std::any_of(m.chips().begin(), m.chips().end(),
                       [](const ModelMaster::Chip &c) { return c.therm; });
}

bool KernelModel::readSysfs(const std::string &path, std::string &text)
{
    State &s = *state_;
    SysfsFile file;
    if (!findSysfsFile(s.masters, path, file))
        return false;
    ModelMaster &m = *file.master;
    // No chip means the path named the master's own folder, which has a different set of files.
    if (!file.chip) {
        if (file.name == "w1_master_search")
            text = std::to_string(m.searchCount) + "\n";
        else if (file.name == "w1_master_max_slave_count")
            text = std::to_string(m.maxSlaveCount) + "\n";
        else if (file.name == "therm_bulk_read" && anyTherm(m))
            text = s.therm.readBulkState(m);
        else
            return false;
        return true;
    }
    ModelMaster::Chip &c = *file.chip;
    if (file.name == "name")
        text = tmex::linuxW1Name(c.rom) + "\n";
    else if (file.name == "w1_slave" && c.therm)
        text = s.therm.readW1Slave(m, c);
    else if (file.name == "ext_power" && c.therm)
        text = s.therm.readExtPower(m, c);
    else
        return false;
    return true;
}

int KernelModel::writeSysfs(const std::string &path, const std::string &text)
{
    State &s = *state_;
    SysfsFile file;
    if (!findSysfsFile(s.masters, path, file))
        return ENOENT;
    // Just these two files take writes. Other names, readable ones included, end in ENOENT, and
    // that is decided before the root check. Errors here are positive errno values, unlike the
    // negative ones of the netlink commands.
    const bool bulk = !file.chip && file.name == "therm_bulk_read" && anyTherm(*file.master);
    const bool slave = file.chip && file.name == "w1_slave" && file.chip->therm;
    if (!bulk && !slave)
        return ENOENT;
    if (!s.root)
        return EACCES;
    return bulk ? s.therm.writeBulk(*file.master, text)
                : s.therm.writeW1Slave(*file.master, *file.chip, text);
}

// The I/O commands: what a master or a selected chip carries out.
int KernelModel::ioCommand(Request &request, ModelMaster &master, uint8_t code,
                           std::vector<uint8_t> &data)
{
    // The request's bytes serve as the working buffer, and for touch and read that same buffer
    // becomes the reply's data. A write queues no data, so its status is the sole answer.
    switch (code) {
    case kTouch:
        master.touchBlock(data);
        request.reply.queueCommand(code, data);
        return 0;
    case kRead:
        master.readBlock(data);
        request.reply.queueCommand(code, data);
        return 0;
    case kWrite: master.writeBlock(data); return 0;
    default: return -EINVAL;
    }
}

// The master commands: search, reset and the chip list, besides I/O.
int KernelModel::masterCommand(Request &request, ModelMaster &master, uint8_t code,
                               const std::vector<uint8_t> &data, size_t &consumed)
{
    Reply &reply = request.reply;
    switch (code) {
    case kSearch:
    case kAlarmSearch:
    case kListSlaves:
        // The core sets the request's own length to 0 here, so the next
        // command is looked for right after its header.
        consumed = kCommandHeader;
        // Queued empty before the first chip, so addChip has an open command to extend, and a bus
        // without chips still gets a data reply.
        reply.queueCommand(code, {});
        if (code == kListSlaves) {
            for (auto &chip : master.chips())
                reply.addChip(romToId(chip.rom));
        } else {
            state_->searchAndList(master, code == kAlarmSearch ? kAlarmSearchByte : kSearchByte,
                                  [&](uint64_t rn) { reply.addChip(rn); });
        }
        return 0;
    case kRead:
    case kWrite:
    case kTouch: {
        // ioCommand works in the buffer it is given, and this one is const.
        std::vector<uint8_t> bytes = data;
        return ioCommand(request, master, code, bytes);
    }
    case kReset: return master.resetBus();
    case kSlaveAdd:
    case kSlaveRemove: {
        // The data must be exactly one 8-byte ROM.
        if (data.size() != 8)
            return -EINVAL;
        Rom rom;
        std::memcpy(rom.data(), data.data(), 8);
        ModelMaster::Chip *known = master.chip(rom);
        if (code == kSlaveAdd && !known) {
            master.chips().push_back({rom, master.slaveTtl, true});
            // Bound through the stored element, because the mark must land on the chip in the list
            // and not on a temporary.
            if (state_->w1ThermLoaded)
                state_->therm.bind(master, master.chips().back());
            return 0;
        }
        if (code == kSlaveRemove && known) {
            master.chips().erase(master.chips().begin() + (known - master.chips().data()));
            return 0;
        }
        // Adding a chip already listed and removing one that is not both end here.
        return -EINVAL;
    }
    default: return -EINVAL;
    }
}

// One queued master or chip message, carried out by the master's thread:
// a chip's message first resets and selects it, then each command gets its
// data reply (if any) and its status.
void KernelModel::runMessage(Request &request, size_t offset, ModelMaster &master,
                             ModelMaster::Chip *chip)
{
    Reply &reply = request.reply;
    const uint8_t *m = request.payload + offset;
    std::memcpy(reply.currentMessage.data(), m, kMessageHeader);
    size_t left = MessageHeader(m).len;
    const uint8_t *c = m + kMessageHeader;
    int error = 0;
    if (chip) {
        // A nonzero result stops the message: the command loop is skipped, and the one status
        // after it reports -ENODEV.
        if (master.resetBus()) {
            error = -ENODEV;
        } else if (master.chips().size() == 1) {
            // With a single chip in the list no address is needed, so one byte replaces the nine
            // of a match.
            master.writeByte(kSkipRomByte);
        } else {
            // Nine bytes, filled with the match command; the copy then overwrites the last eight
            // with the ROM.
            std::vector<uint8_t> match(1 + chip->rom.size(), kMatchRomByte);
            std::copy(chip->rom.begin(), chip->rom.end(), match.begin() + 1);
            master.writeBlock(match);
        }
    }
    while (left && !error) {
        // The header is checked before its length is read. With 6 bytes left, a command announcing
        // 4 data bytes needs 8 and ends the message with -E2BIG.
        if (left < kCommandHeader || CommandHeader(c).len + kCommandHeader > left) {
            error = -E2BIG;
            break;
        }
        const CommandHeader header(c);
        std::vector<uint8_t> data(c + kCommandHeader, c + kCommandHeader + header.len);
        // The default step to the next command; masterCommand shortens it for searches and lists.
        size_t consumed = kCommandHeader + data.size();
        error = chip ? ioCommand(request, master, header.code, data)
                     : masterCommand(request, master, header.code, data, consumed);
        // Without bundling this sends the data reply by itself, so a read produces two datagrams:
        // the data, then the status.
        reply.sendUnlessBundling();
        std::array<uint8_t, kCommandHeader> status{};
        std::memcpy(status.data(), c, kCommandHeader);
        reply.queueStatus(m, status.data(), error);
        // The error has been reported with its own command, so the commands after it still run.
        error = 0;
        c += consumed;
        left -= std::min(left, consumed);
    }
    // Only errors that stopped the message arrive here: the failed reset or a command that does
    // not fit.
    if (error) {
        std::array<uint8_t, kCommandHeader> status{};
        // Fewer bytes than a command header may remain in the payload; the rest of the status
        // header stays zero.
        const size_t avail = size_t(request.payload + request.payloadLen - c);
        std::memcpy(status.data(), c, std::min(avail, status.size()));
        reply.queueStatus(m, status.data(), error);
    }
}

// The connector's checks: the connector message of a datagram it passes
// on to the w1 core, or null for one it drops.
static const uint8_t *connectorMessage(const uint8_t *bytes, size_t size)
{
    if (size < kNetlinkHeader)
        return nullptr;
    const uint32_t netlinkLen = get32(bytes);
    // Signed, so that a stated length shorter than the netlink header turns negative and fails the
    // next test instead of wrapping to a huge value.
    const long len = long(netlinkLen) - long(kNetlinkHeader);
    if (len < long(kConnectorHeader) || size < netlinkLen || len > long(kMaxPayload))
        return nullptr;
    const uint8_t *cnMessage = bytes + kNetlinkHeader;
    // Together with the size test above this keeps the connector's payload inside the received
    // bytes, which the later passes rely on.
    if (netlinkLen < kNetlinkHeader + kConnectorHeader + get16(cnMessage + cn::kLen))
        return nullptr;
    if (get32(cnMessage + cn::kIdx) != kIndex || get32(cnMessage + cn::kVal) != kValue)
        return nullptr;
    return cnMessage;
}

static bool messageFits(const uint8_t *payload, size_t off, size_t left)
{
    // The order matters: the length field is read only once a whole header is known to be there.
    return left >= kMessageHeader && MessageHeader(payload + off).len + kMessageHeader <= left;
}

// A status for a whole message that is not carried out, sent at once.
void KernelModel::sendError(Request &request, size_t offset, size_t avail, int error)
{
    // The request's own connector header is reused, so seq and ack come back unchanged.
    std::vector<uint8_t> d(request.cnMessage, request.cnMessage + kConnectorHeader);
    set16(d.data() + cn::kLen, uint16_t(kMessageHeader));
    std::vector<uint8_t> m(kMessageHeader, 0);
    // `avail` may be less than a message header, even 0 for an empty payload; the missing bytes
    // are sent as zeros.
    std::memcpy(m.data(), request.payload + offset, std::min(kMessageHeader, avail));
    set16(m.data() + msg::kLen, 0);
    m[msg::kStatus] = uint8_t(-error);
    d.insert(d.end(), m.begin(), m.end());
    request.out->push_back(withNetlinkHeader(d.data(), d.size()));
}

// The core's first pass: the commands counted, to size the reply buffer.
// False when a length does not add up: that ends everything, no reply at all.
bool KernelModel::sizeReply(Request &request)
{
    const uint8_t *payload = request.payload;
    int nodes = 0, commands = 0;
    size_t slaveLen = 0;
    for (size_t left = request.payloadLen, off = 0; left;) {
        if (!messageFits(payload, off, left))
            return false;
        const uint8_t *m = payload + off;
        const MessageHeader header(m);
        if (header.type == kMasterCmd || header.type == kSlaveCmd) {
            ++nodes;
            int lists = 0;
            for (size_t cleft = header.len, coff = 0; cleft;) {
                // A malformed command only ends the count. The message still runs, and runMessage
                // reports the bad command with -E2BIG.
                if (cleft < kCommandHeader)
                    break;
                const CommandHeader c(m + kMessageHeader + coff);
                if (c.len + kCommandHeader > cleft)
                    break;
                if (c.code == kSearch || c.code == kAlarmSearch || c.code == kListSlaves)
                    ++lists;
                ++commands;
                coff += kCommandHeader + c.len;
                cleft -= kCommandHeader + c.len;
            }
            // Room for the ROMs of each search or list. One search on a master with 2 known chips
            // and a maximum of 64 adds 8 * 1 * (2 + 64) = 528 bytes.
            if (lists)
                if (ModelMaster *d = state_->master(get32(m + msg::kId)))
                    slaveLen += 8 * size_t(lists) * (d->chips().size() + size_t(d->maxSlaveCount));
        }
        off += kMessageHeader + header.len;
        left -= kMessageHeader + header.len;
    }
    // Without a master or chip message `maxlen` stays 0, which does no harm because nothing is
    // then queued to use the buffer.
    if (nodes) {
        size_t replySize = kConnectorHeader + request.payloadLen + slaveLen;
        // In a bundle each command may leave both a data reply and a status in the buffer, each
        // with a full set of headers.
        if (get16(request.cnMessage + cn::kFlags) & kBundle)
            replySize += 2 * size_t(commands) * kHeaders;
        request.reply.maxlen = uint16_t(std::min(kMaxPayload, replySize));
    }
    return true;
}

// The core's second pass: the master list answered at once, master and chip
// messages queued for their masters, the rest refused.
std::vector<KernelModel::Queued> KernelModel::queueMessages(Request &request)
{
    State &s = *state_;
    const uint8_t *payload = request.payload;
    std::vector<Queued> queued;
    for (size_t left = request.payloadLen, off = 0; left;) {
        if (!messageFits(payload, off, left))
            break;
        const uint8_t *m = payload + off;
        const MessageHeader header(m);
        ModelMaster *master = nullptr;
        ModelMaster::Chip *chip = nullptr;
        int err = 0;
        // Tested before the empty-length check, because a list request needs no payload and would
        // otherwise be refused.
        if (header.type == kListMastersMsg) {
            listMasters(request);
        } else if (!header.len) {
            err = -EPROTO;
        } else if (header.type == kMasterCmd) {
            master = s.master(get32(m + msg::kId));
            err = master ? 0 : -ENODEV;
        } else if (header.type == kSlaveCmd) {
            Rom rom;
            std::memcpy(rom.data(), m + msg::kId, 8);
            // The newest master that lists the chip gets the message. The list is consulted, not
            // the bus, so a chip no search has added yet gives -ENODEV.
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
        // Refusals and the master list go out during this pass, ahead of results from messages
        // queued earlier in the same request.
        if (err)
            sendError(request, off, left, err);
        off += kMessageHeader + header.len;
        left -= kMessageHeader + header.len;
        // An unknown master or chip costs only its own message. A protocol error ends the pass,
        // though what was queued before it is still carried out.
        if (err && err != -ENODEV)
            break;
    }
    return queued;
}

std::vector<Datagram> KernelModel::handle(uint32_t portId, const uint8_t *bytes, size_t size)
{
    (void)portId;  // every reply goes back to the sender
    std::vector<Datagram> out;
    State &s = *state_;
    if (s.searchBeforeEachRequest) {
        for (auto &m : s.masters) {
            // Any nonzero count, negative ones included, keeps a master searching. The search
            // comes before the datagram is checked, so even a dropped one triggers it.
            if (m->searchCount != 0) {
                s.searchAndList(*m, kSearchByte, [](uint64_t) {});
                ++s.automaticSearches;
            }
        }
    }

    // The connector drops what does not add up, and what no one listens for.
    const uint8_t *cnMessage = connectorMessage(bytes, size);
    if (!cnMessage || !s.w1Core)
        return out;
    Request request{cnMessage,
                    cnMessage + kConnectorHeader,
                    get16(cnMessage + cn::kLen),
                    get32(cnMessage + cn::kSeq),
                    Reply{},
                    &out};
    // Reply has its own pointer to the same list, so buffered and immediate answers keep the order
    // in which they were sent.
    request.reply.out = &out;
    std::memcpy(request.reply.request.data(), cnMessage, kConnectorHeader);
    // Bundling is the one flag accepted. Any other bit has the whole request answered with a
    // single -EINVAL.
    if (get16(cnMessage + cn::kFlags) & ~kBundle) {
        sendError(request, 0, request.payloadLen, -EINVAL);
        return out;
    }
    if (!sizeReply(request))
        return out;
    // The masters' threads then carry out the queued messages, one by one.
    for (const Queued &q : queueMessages(request))
        runMessage(request, q.offset, *q.master, q.chip);
    // Bundled replies wait in the buffer until all queued messages have run; this sends the
    // remainder.
    request.reply.finish();
    return out;
}

// The master list: the ids, newest master first, a page at most a datagram.
void KernelModel::listMasters(Request &request)
{
    std::vector<uint8_t> d;
    auto start = [&]() {
        // The kernel leaves the id and the flags as its buffer had them.
        d.assign(kConnectorHeader + kMessageHeader, 0xA5);
        set32(d.data() + cn::kIdx, kIndex);
        set32(d.data() + cn::kVal, kValue);
        set32(d.data() + cn::kSeq, request.seq);
        set32(d.data() + cn::kAck, request.seq + 1);
        set16(d.data() + cn::kLen, uint16_t(kMessageHeader));
        uint8_t *m = d.data() + kConnectorHeader;
        m[msg::kType] = kListMastersMsg;
        m[msg::kStatus] = 0;
        set16(m + msg::kLen, 0);
    };
    start();
    for (auto &each : state_->masters) {
        // A datagram's connector message fills one page at most: 20 + 12 + 4 * 1016 = 4096 bytes,
        // so the 1017th id starts another.
        if (size_t(get16(d.data() + cn::kLen)) + 4 > kPageSize - kConnectorHeader) {
            request.out->push_back(withNetlinkHeader(d.data(), d.size()));
            start();
        }
        put32(d, each->id());
        // Taken after put32, which may have moved the vector's storage.
        uint8_t *m = d.data() + kConnectorHeader;
        set16(d.data() + cn::kLen, uint16_t(get16(d.data() + cn::kLen) + 4));
        set16(m + msg::kLen, uint16_t(get16(m + msg::kLen) + 4));
    }
    // Sent even with no masters, so the caller gets an empty list instead of silence.
    request.out->push_back(withNetlinkHeader(d.data(), d.size()));
}

}  // namespace w1model
