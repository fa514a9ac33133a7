#include "tmexdriver/kernel_w1/kernel_w1_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/kernel_w1/w1_netlink_codes.h"
#include "tmexdriver/kernel_w1/w1_therm_files.h"
#include "tmexdriver/link/rom_commands.h"
#include "tmexdriver/log/driver_log.h"

namespace tmex::kernel_w1 {

namespace {

std::string masterList(const std::vector<uint32_t> &ids)
{
    std::string list;
    for (uint32_t id : ids)
        list += (list.empty() ? "" : ", ") + masterName(id) + " (port " + std::to_string(id) + ")";
    return list;
}

const char *kNoMasterHelp =
    "the kernel has no 1-Wire master: on a Raspberry Pi add \"dtoverlay=w1-gpio\" to "
    "/boot/config.txt and reboot; plug in a DS9490R (its ds2490 module loads by itself); "
    "for a DS2482 load ds2482 and write its new_device line (see the README); if none of "
    "these is there, \"sudo modprobe wire\" loads the core";

// Picks the master for `portNum` from the kernel's list.
bool chooseMaster(W1Connection &connection, int16_t portNum, uint32_t &master, std::string &why)
{
    if (portNum < 0) {
        why = "port numbers of adapter type 20 are the kernel's master numbers, 0 for the only one";
        return false;
    }
    std::vector<uint32_t> ids;
    if (!connection.listMasters(ids, why))
        return false;
    if (ids.empty()) {
        why = kNoMasterHelp;
        return false;
    }
    if (portNum == 0) {
        if (ids.size() != 1) {
            why = "port 0 means the only kernel 1-Wire master, but there are "
                  + std::to_string(ids.size()) + ": " + masterList(ids)
                  + "; give the one you want as the port number";
            return false;
        }
        master = ids.front();
        return true;
    }
    if (std::find(ids.begin(), ids.end(), uint32_t(portNum)) == ids.end()) {
        why = "the kernel has no " + masterName(uint32_t(portNum)) + "; it has " + masterList(ids);
        return false;
    }
    master = uint32_t(portNum);
    return true;
}

constexpr uint8_t kReadSlots = 0xFF;  // a touched $FF is eight read slots

// `len` bytes as commands: runs of $FF as READ, the rest as TOUCH. Both
// give back what the line read, in order.
void appendSlots(std::vector<W1Command> &commands, const uint8_t *buf, size_t len)
{
    for (size_t i = 0; i < len;) {
        const bool reads = buf[i] == kReadSlots;
        size_t end = i;
        while (end < len && (buf[end] == kReadSlots) == reads)
            ++end;
        commands.push_back(
            makeCommand(reads ? kCmdRead : kCmdTouch, std::vector<uint8_t>(buf + i, buf + end)));
        i = end;
    }
}

// How many bytes at the start of a block that follows a reset go as one
// write: a ROM command the chips only listen to (Skip ROM, Match ROM and
// its ROM) and the function command after it. Read ROM's answer, a
// search's answers and anything else stay slots.
size_t writtenAfterReset(const uint8_t *buf, size_t len)
{
    if (len >= 2 && buf[0] == kSkipRom)
        return 2;
    if (len >= 10 && buf[0] == kMatchRom)
        return 10;
    return 0;
}

// The bytes read back by commands[first...], into `buf`.
void takeSlots(const std::vector<CommandReply> &replies, size_t first, uint8_t *buf)
{
    for (size_t i = first; i < replies.size(); ++i) {
        std::copy(replies[i].data.begin(), replies[i].data.end(), buf);
        buf += replies[i].data.size();
    }
}

}  // namespace

KernelW1Link::KernelW1Link(std::unique_ptr<W1Connection> connection, int16_t portNum,
                           uint32_t master)
    : connection_(std::move(connection)), portNum_(portNum), master_(master),
      masterKnown_(master != 0)
{
}

void KernelW1Link::setReplyDeadline(std::chrono::milliseconds deadline)
{
    connection_->setReplyDeadline(deadline);
}

void KernelW1Link::setBusyPatience(std::chrono::milliseconds patience)
{
    connection_->setBusyPatience(patience);
}

std::string KernelW1Link::logSource() const
{
    return "kernel 1-Wire port " + std::to_string(portNum_);
}

int KernelW1Link::fail(const std::string &why)
{
    // Repeat mode would say the same fault every few seconds: the log says
    // it once, and its end once.
    log::fault(logSource(), logSource() + ": " + why);
    return BCOM_FAILURE;
}

std::string KernelW1Link::chipSource(const Rom &rom) const
{
    return logSource() + ", " + kernelChipName(rom);
}

int KernelW1Link::chipFault(const Rom &rom, const std::string &why)
{
    // A chip's own fault, apart from the port's: the bus works meanwhile.
    log::fault(chipSource(rom), logSource() + ": " + why);
    return BCOM_FAILURE;
}

void KernelW1Link::chipFaultEnded(const Rom &rom)
{
    log::faultEnded(chipSource(rom), logSource() + ": the kernel's w1_therm serves "
                                         + kernelChipName(rom) + " again");
}

bool KernelW1Link::findMaster(std::string &why)
{
    uint32_t id = 0;
    if (!chooseMaster(*connection_, portNum_, id, why))
        return false;
    if (masterKnown_ && id != master_) {
        searchNoted_ = false;  // a new master: its search setting and chips are its own
        powers_.clear();
        unconverted_.clear();
    }
    master_ = id;
    masterKnown_ = true;
    return true;
}

int KernelW1Link::run(const std::vector<W1Command> &commands, std::vector<CommandReply> &replies)
{
    // A bare reset changes nothing of what the line answered before it.
    if (commands.size() != 1 || commands.front().cmd != kCmdReset)
        ++messages_;
    std::string why;
    if (!masterKnown_ && !findMaster(why))
        return fail(why);
    W1Connection::Outcome outcome = connection_->masterCommands(master_, commands, replies, why);
    if (outcome == W1Connection::Outcome::NoSuchMaster) {
        why = masterName(master_) + " has gone (unplugged?)";
        if (portNum_ == 0) {
            masterKnown_ = false;
            const bool startsAfresh = commands.front().cmd == kCmdReset
                                      || commands.front().cmd == kCmdSearch
                                      || commands.front().cmd == kCmdAlarmSearch;
            std::string whyNotFound;
            if (startsAfresh && findMaster(whyNotFound))
                outcome = connection_->masterCommands(master_, commands, replies, why);
            else if (!startsAfresh)
                why += "; the next reading looks for a master again";
            else
                why += "; " + whyNotFound;
        }
        if (outcome == W1Connection::Outcome::NoSuchMaster)
            return fail(why);
    }
    if (outcome == W1Connection::Outcome::Failed)
        return fail(why);
    if (commands.front().cmd == kCmdReset && !replies.empty())
        lastPresence_ = replies.front().status == 0;
    log::faultEnded(logSource(), logSource() + ": working again");
    return 0;
}

void KernelW1Link::noteSearchSetting()
{
    if (searchNoted_)
        return;
    searchNoted_ = true;
    const std::string path = "/sys/bus/w1/devices/" + masterName(master_) + "/w1_master_search";
    std::string text;
    if (!connection_->calls().readTextFile(path, text))
        return;
    char *end = nullptr;
    const long searches = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || searches == 0)
        return;
    log::say("the kernel searches " + masterName(master_)
             + " for chips on its own every few seconds; readings stay right, but to leave the "
               "bus to this program: echo 0 | sudo tee "
             + path);
}

int KernelW1Link::setup()
{
    selection_.clear();
    level_ = 0;
    std::string why;
    if (portNum_ == 0)
        masterKnown_ = false;  // whatever is plugged in now
    if (!masterKnown_ && !findMaster(why)) {
        fail(why);
        return kSetupNoAdapter;
    }
    std::vector<CommandReply> replies;
    const int r = run({makeCommand(kCmdReset)}, replies);
    if (r < 0)
        return r;
    noteSearchSetting();
    return kSetupOk;
}

int KernelW1Link::reset()
{
    selection_.clear();
    level_ = 0;
    std::vector<CommandReply> replies;
    const int r = run({makeCommand(kCmdReset)}, replies);
    if (r < 0)
        return r;
    return replies[0].status == 0 ? kResetPresence : kResetNoPresence;
}

int KernelW1Link::touchBit(int bit)
{
    (void)bit;
    return BNO_SUCH_FUNCTION;  // the kernel offers no single time slot
}

void KernelW1Link::holdSelection(const uint8_t *block, size_t len)
{
    selection_.assign(block, block + len);
}

int KernelW1Link::touch(uint8_t *buf, size_t len)
{
    level_ = 0;
    std::vector<W1Command> commands;
    Rom rom;
    if (selectedRom(rom) && buf[0] == ds18x20::kReadScratchpad && refuseStaleRead(rom) < 0) {
        selection_.clear();
        return BCOM_FAILURE;
    }
    // A parasite chip's scratchpad as w1_therm read it, right after the
    // conversion it did for us.
    if (serveThermPad(buf, len))
        return 0;
    size_t written = 0;
    if (!selection_.empty()) {
        // The byte after a selection is the function command, which the
        // chips listen to: written with the selection, in one block.
        std::vector<uint8_t> block = selection_;
        block.push_back(buf[0]);
        written = 1;
        commands.push_back(makeCommand(kCmdReset));
        commands.push_back(makeCommand(kCmdWrite, std::move(block)));
        selection_.clear();
    }
    const size_t first = commands.size();
    appendSlots(commands, buf + written, len - written);
    std::vector<CommandReply> replies;
    const int r = run(commands, replies);
    if (r < 0)
        return r;
    takeSlots(replies, first, buf + written);
    if (written)
        noteLineAnswer(commands[1].data, buf + written, len - written, replies[0].status == 0);
    return 0;
}

int KernelW1Link::refuseStaleRead(const Rom &rom)
{
    const auto left = unconverted_.find(rom);
    if (left != unconverted_.end())
        return chipFault(rom, left->second);  // its scratchpad holds no conversion of this round
    if (convertedEach_ && ds18x20::isThermometerFamily(rom[0]) && !convertedEach_->count(rom))
        return chipFault(rom, kernelChipName(rom)
                                  + " was not converted with the other chips: the kernel does "
                                    "not list it yet (a search finds it)");
    return 0;
}

int KernelW1Link::resetSelectCommand(const uint8_t *select, size_t selectLen, uint8_t command,
                                     uint8_t *read, size_t readLen, bool pullup)
{
    // As the held selection and the next bytes: one message, the command
    // written with the selection, a stale read refused, a parasite chip's
    // scratchpad as w1_therm read it, the line's power answer noted.
    // Convert T and Copy Scratchpad are powered as each chip needs, whether
    // asked for or not: never unpowered to a parasite chip.
    if (pullup || ds18x20::needsStrongPullup(command))
        return poweredAfterSelection(select, selectLen, command);
    selection_.assign(select, select + selectLen);
    lastPresence_ = true;  // a scratchpad w1_therm has just read sends no reset of ours
    std::vector<uint8_t> buf(1 + readLen, kReadSlots);
    buf[0] = command;
    const int r = touch(buf.data(), buf.size());
    if (r < 0)
        return r;
    if (!lastPresence_)
        return kResetNoPresence;
    std::copy(buf.begin() + 1, buf.end(), read);
    return kResetPresence;
}

int KernelW1Link::poweredAfterSelection(const uint8_t *select, size_t selectLen, uint8_t command)
{
    selection_.assign(select, select + selectLen);
    lastPresence_ = true;  // w1_therm's conversion sends no reset of ours
    const int r = touchByteWithPullup(command);
    if (r < 0)
        return r;
    return lastPresence_ ? kResetPresence : kResetNoPresence;
}

int KernelW1Link::touchByte(uint8_t byte)
{
    const int r = touch(&byte, 1);
    return r < 0 ? r : byte;
}

int KernelW1Link::touchBlock(uint8_t *buf, size_t len)
{
    if (len == 0)
        return 0;
    return touch(buf, len);
}

int KernelW1Link::resetAndTouchBlock(uint8_t *buf, size_t len)
{
    selection_.clear();
    level_ = 0;
    const size_t written = writtenAfterReset(buf, len);
    if (written == len && ds18x20::needsStrongPullup(buf[len - 1])) {
        // A Convert T or Copy Scratchpad in a block gets the same care as
        // one sent after an access: never unpowered to a parasite chip.
        return poweredAfterSelection(buf, len - 1, buf[len - 1]);
    }
    if (written) {
        selection_.assign(buf, buf + written - 1);
        const bool served = serveThermPad(buf + written - 1, len - written + 1);
        selection_.clear();
        if (served)
            return kResetPresence;  // w1_therm has just read it
    } else {
        thermPads_.clear();  // bytes of any meaning
    }
    std::vector<W1Command> commands{makeCommand(kCmdReset)};
    if (written)
        commands.push_back(makeCommand(kCmdWrite, std::vector<uint8_t>(buf, buf + written)));
    const size_t first = commands.size();
    appendSlots(commands, buf + written, len - written);
    std::vector<CommandReply> replies;
    const int r = run(commands, replies);
    if (r < 0)
        return r;
    takeSlots(replies, first, buf + written);
    if (written)
        noteLineAnswer(commands[1].data, buf + written, len - written, replies[0].status == 0);
    return replies[0].status == 0 ? kResetPresence : kResetNoPresence;
}

int KernelW1Link::resetAndSelect(const uint8_t *block, size_t len)
{
    // The selection itself is worth nothing on its own here: the kernel may
    // search before our next message, so the block goes again, with its own
    // reset, in front of the next byte (holdSelection). Only the reset's
    // presence is asked now.
    (void)block;
    (void)len;
    selection_.clear();
    level_ = 0;
    std::vector<CommandReply> replies;
    const int r = run({makeCommand(kCmdReset)}, replies);
    if (r < 0)
        return r;
    return replies[0].status == 0 ? kResetPresence : kResetNoPresence;
}

int KernelW1Link::searchPath(uint8_t command_, const Rom &directions, Rom &found,
                             Rom &discrepancies)
{
    found.fill(0xFF);
    discrepancies.fill(0);
    const uint8_t command = command_ == kAlarmSearch ? kCmdAlarmSearch : kCmdSearch;
    if (!walk_ || walk_->command != command || walk_->after != messages_) {
        Walk walk{command, {}, false, 0};
        const int r = searchAll(command, walk.roms, walk.presence);
        if (r < 0)
            return r;
        walk.after = messages_;
        walk_ = walk;
    }
    if (walk_->roms.empty())
        return walk_->presence ? kResetPresence : kResetNoPresence;
    pathThroughRoms(walk_->roms, directions, found, discrepancies);
    return kResetPresence;
}

int KernelW1Link::searchAll(uint8_t searchCommand, std::vector<Rom> &roms, bool &presence)
{
    selection_.clear();
    level_ = 0;
    const W1Command search = makeCommand(searchCommand);
    std::vector<CommandReply> replies;
    if (run({search}, replies) < 0)
        return BCOM_FAILURE;
    size_t batch = addRoms(replies[0].data, roms);
    // A chip found answered a reset; only an empty search needs one of its
    // own to tell an empty line from one whose chips all dropped out.
    presence = !roms.empty();
    if (roms.empty()) {
        if (run({makeCommand(kCmdReset)}, replies) < 0)
            return BCOM_FAILURE;
        presence = replies[0].status == 0;
    }
    // The kernel stops a search after max_slave_count chips and starts the
    // next one where it stopped: search on until a search comes back short
    // or brings nothing new.
    const size_t most = maxChipsPerSearch();
    for (int more = 0; batch >= most && more < 64; ++more) {
        const size_t before = roms.size();
        if (run({search}, replies) < 0)
            return BCOM_FAILURE;
        batch = addRoms(replies[0].data, roms);
        if (roms.size() == before)
            break;
    }
    // Chips a whole search missed are asked their power again when back.
    if (searchCommand == kCmdSearch)
        powers_.keepOnly(roms);
    return 0;
}

int KernelW1Link::listChips(std::vector<Rom> &roms)
{
    std::vector<CommandReply> replies;
    if (run({makeCommand(kCmdListSlaves)}, replies) < 0)
        return BCOM_FAILURE;
    addRoms(replies[0].data, roms);
    return 0;
}

size_t KernelW1Link::addRoms(const std::vector<uint8_t> &ids, std::vector<Rom> &roms)
{
    for (size_t i = 0; i + 8 <= ids.size(); i += 8) {
        Rom rom;
        std::memcpy(rom.data(), ids.data() + i, 8);
        if (std::find(roms.begin(), roms.end(), rom) == roms.end())
            roms.push_back(rom);
    }
    return ids.size() / 8;
}

size_t KernelW1Link::maxChipsPerSearch()
{
    std::string text;
    const std::string path =
        "/sys/bus/w1/devices/" + masterName(master_) + "/w1_master_max_slave_count";
    const long most = connection_->calls().readTextFile(path, text) ? std::atol(text.c_str()) : 0;
    return most > 0 ? size_t(most) : 64;  // the kernel's default
}

int KernelW1Link::setLevel(int level)
{
    if (level == 0) {
        level_ = 0;
        return 0;
    }
    if (level != 1)
        return BNO_SUCH_FUNCTION;
    // After a powered command the chips it reached have had what they need.
    if (level_ == 1)
        return 1;
    if (powers_.anyParasite()) {
        log::say("kernel 1-Wire " + masterName(master_)
                 + ": a parasite-powered chip is on the line, and the kernel gives programs no "
                   "strong pull-up of their own; its conversions go through the kernel's "
                   "w1_therm, which applies one");
        return BNO_SUCH_FUNCTION;
    }
    // Nothing known on the line draws its power from the data line.
    level_ = 1;
    return 1;
}

std::unique_ptr<Link> openKernelW1Link(int16_t portNum, std::string &whyNot)
{
    auto connection = std::make_unique<W1Connection>(systemCalls(), kReplyDeadline);
    if (!connection->open(whyNot))
        return nullptr;
    uint32_t master = 0;
    if (!chooseMaster(*connection, portNum, master, whyNot))
        return nullptr;
    return std::make_unique<KernelW1Link>(std::move(connection), portNum, master);
}

bool listKernelMasters(std::vector<uint32_t> &masters, std::string &why)
{
    W1Connection connection(systemCalls(), kReplyDeadline);
    return connection.open(why) && connection.listMasters(masters, why);
}

}  // namespace tmex::kernel_w1
