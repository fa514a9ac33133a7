// Convert T and Copy Scratchpad on a kernel master: the commands after which
// a parasite-powered chip lives on the strong pull-up, which only the
// kernel's w1_therm can give it.
#include <algorithm>
#include <cstring>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/kernel_w1/kernel_w1_link.h"
#include "tmexdriver/kernel_w1/w1_netlink_codes.h"
#include "tmexdriver/kernel_w1/w1_therm_files.h"
#include "tmexdriver/link/rom_commands.h"

namespace tmex::kernel_w1 {

namespace {

using Power = ChipPowers::Power;

std::vector<uint8_t> matchRomBlock(const Rom &rom, uint8_t function)
{
    std::vector<uint8_t> block(1 + rom.size() + 1);
    block.front() = kMatchRom;
    std::copy(rom.begin(), rom.end(), block.begin() + 1);
    block.back() = function;
    return block;
}

bool parasiteAnswered(const CommandReply &slot)
{
    return slot.status == 0 && !slot.data.empty() && (slot.data[0] & 1) == 0;
}

}  // namespace

bool KernelW1Link::selectedRom(Rom &rom) const
{
    if (selection_.size() != 1 + rom.size() || selection_[0] != kMatchRom)
        return false;
    std::copy(selection_.begin() + 1, selection_.end(), rom.begin());
    return true;
}

int KernelW1Link::powerOf(const Rom &rom, Power &power)
{
    if (const std::optional<Power> known = powers_.of(rom)) {
        power = *known;
        return 1;
    }
    // A chip that is not there leaves the read slot high, which would look
    // like an external supply: its scratchpad, read in the same message,
    // proves it answered (a chip drove some bits low, and not all: a line
    // held low answers nothing). A damaged CRC is for the reading to show.
    const std::vector<W1Command> commands{
        makeCommand(kCmdReset),
        makeCommand(kCmdWrite, matchRomBlock(rom, ds18x20::kReadPowerSupply)),
        makeCommand(kCmdRead, {0xFF}),
        makeCommand(kCmdReset),
        makeCommand(kCmdWrite, matchRomBlock(rom, ds18x20::kReadScratchpad)),
        makeCommand(kCmdRead, std::vector<uint8_t>(ds18x20::kScratchpadSize, 0xFF)),
    };
    std::vector<CommandReply> replies;
    const int r = run(commands, replies);
    if (r < 0)
        return r;
    const std::vector<uint8_t> &pad = replies[5].data;
    const bool someLow = std::any_of(pad.begin(), pad.end(), [](uint8_t b) { return b != 0xFF; });
    const bool someHigh = std::any_of(pad.begin(), pad.end(), [](uint8_t b) { return b != 0x00; });
    if (replies[0].status != 0 || replies[3].status != 0 || !someLow || !someHigh)
        return 0;
    power = parasiteAnswered(replies[2]) ? Power::Parasite : Power::External;
    powers_.remember(rom, power);
    return 1;
}

int KernelW1Link::touchByteWithPullup(uint8_t byte)
{
    if (!ds18x20::needsStrongPullup(byte))
        return touchByte(byte);
    Rom rom;
    if (selectedRom(rom))
        return poweredCommandToChip(rom, byte);
    if (selection_.size() == 1 && selection_[0] == kSkipRom)
        return poweredCommandToAll(byte);
    return touchByte(byte);
}

int KernelW1Link::poweredCommandToChip(const Rom &rom, uint8_t byte)
{
    Power power = Power::External;
    const int known = powerOf(rom, power);
    if (known < 0)
        return known;
    if (known == 0) {
        // Not there, or not answering right: a parasite chip among these
        // must not get the byte unpowered.
        selection_.clear();
        return chipFault(rom, kernelChipName(rom)
                                  + " did not answer when asked how it is powered, so its "
                                  + (byte == ds18x20::kConvertT ? "Convert T" : "Copy Scratchpad")
                                  + " was not sent: check the chip and its wiring");
    }
    if (power == Power::External) {
        const int r = touchByte(byte);
        if (r >= 0)
            level_ = 1;
        if (r >= 0 && convertedEach_)
            convertedEach_->insert(rom);
        return r;
    }
    selection_.clear();
    level_ = 0;
    std::string why, name;
    if (!connection_->calls().readTextFile(chipFolder(rom) + "/name", name)) {
        // The kernel lists a chip, and binds w1_therm to it, once a search
        // has found it; with its own search off, ours is the one.
        std::vector<Rom> roms;
        bool presence = false;
        if (searchAll(kCmdSearch, roms, presence) < 0)
            return BCOM_FAILURE;
    }
    SystemCalls &calls = connection_->calls();
    const bool done = byte == ds18x20::kConvertT ? convertThroughW1Therm(rom, why)
                                                 : copyThroughW1Therm(calls, rom, why);
    if (!done)
        return chipFault(rom, why);
    chipFaultEnded(rom);
    unconverted_.erase(rom);
    if (convertedEach_)
        convertedEach_->insert(rom);
    level_ = 1;
    return byte;  // carried out on the line, by the kernel
}

bool KernelW1Link::convertThroughW1Therm(const Rom &rom, std::string &why)
{
    // w1_therm asks a chip its power when the chip comes; it is asked
    // again (ext_power) once while this link remembers the chip's power,
    // which is as long as a rewired chip can go unnoticed here too.
    ThermScratchpad pad{};
    thermPads_.erase(rom);
    if (!kernel_w1::convertThroughW1Therm(connection_->calls(), master_, rom,
                                          !powers_.w1ThermAgrees(rom), pad, why))
        return false;
    powers_.noteW1ThermAgrees(rom);
    thermPads_[rom] = pad;
    return true;
}

bool KernelW1Link::serveThermPad(uint8_t *buf, size_t len)
{
    Rom rom;
    const bool read = selectedRom(rom) && len == 1 + ds18x20::kScratchpadSize
                      && buf[0] == ds18x20::kReadScratchpad
                      && std::all_of(buf + 1, buf + len, [](uint8_t b) { return b == 0xFF; });
    const auto pad = read ? thermPads_.find(rom) : thermPads_.end();
    if (pad == thermPads_.end()) {
        // Any other function command may change what a scratchpad holds.
        const bool harmless =
            !selection_.empty()
            && (buf[0] == ds18x20::kReadScratchpad || buf[0] == ds18x20::kReadPowerSupply
                || buf[0] == ds18x20::kConvertT);
        if (!harmless)
            thermPads_.clear();
        return false;
    }
    std::copy(pad->second.begin(), pad->second.end(), buf + 1);
    thermPads_.erase(pad);
    selection_.clear();
    return true;
}

void KernelW1Link::noteLineAnswer(const std::vector<uint8_t> &written, const uint8_t *read,
                                  size_t len, bool presence)
{
    if (written.size() != 2 || written[0] != kSkipRom || written[1] != ds18x20::kReadPowerSupply
        || len == 0 || !presence)
        return;
    lineAnsweredAt_ = messages_;
    lineParasite_ = (read[0] & 1) == 0;
}

int KernelW1Link::anyParasiteOnLine(bool &parasite)
{
    // The caller has just asked the line itself, in the message before:
    // the chips on it are the ones that answered then. (Asking again would
    // leave the same moment between the answer and the conversion.)
    if (lineAnsweredAt_ != 0 && lineAnsweredAt_ == messages_) {
        parasite = lineParasite_;
        return 0;
    }
    // Every parasite-powered chip holds the read slot after Skip ROM and
    // Read Power Supply low.
    std::vector<CommandReply> replies;
    const int r =
        run({makeCommand(kCmdReset), makeCommand(kCmdWrite, {kSkipRom, ds18x20::kReadPowerSupply}),
             makeCommand(kCmdRead, {0xFF})},
            replies);
    if (r < 0)
        return r;
    parasite = replies[0].status == 0 && parasiteAnswered(replies[2]);
    return 0;
}

int KernelW1Link::poweredCommandToAll(uint8_t byte)
{
    selection_.clear();
    level_ = 0;
    convertedEach_.reset();
    bool parasite = false;
    int r = anyParasiteOnLine(parasite);
    if (r < 0)
        return r;
    if (!parasite) {
        std::vector<CommandReply> replies;
        r = run({makeCommand(kCmdReset), makeCommand(kCmdWrite, {kSkipRom, byte})}, replies);
        if (r < 0)
            return r;
        level_ = 1;
        return byte;  // written: the chips only listened
    }
    if (byte != ds18x20::kConvertT)
        return fail("a parasite-powered chip is on " + masterName(master_)
                    + ", and a Copy Scratchpad to every chip at once would leave it unpowered: "
                      "copy each chip's scratchpad by itself");
    std::string whyNoBulk;
    if (convertAllThroughW1Therm(connection_->calls(), master_, whyNoBulk)
        == BulkConversion::Done) {
        unconverted_.clear();
        level_ = 1;
        return byte;
    }
    r = convertEachChip(whyNoBulk);
    if (r < 0)
        return r;
    level_ = 1;
    return byte;
}

int KernelW1Link::convertEachChip(const std::string &whyNoBulk)
{
    // The chips as the kernel lists them after the latest search (its own,
    // ours, anyone's), where that list holds every chip this link knows:
    // then no search the caller did not ask for. A thermometer the list
    // does not hold is not converted, and its read is refused rather than
    // given stale. A list that misses a known chip (or holds none) is not
    // current: a search then.
    std::vector<Rom> roms;
    if (listChips(roms) < 0)
        return BCOM_FAILURE;
    if (roms.empty() || !powers_.allAmong(roms)) {
        roms.clear();
        bool presence = false;
        if (searchAll(kCmdSearch, roms, presence) < 0)
            return BCOM_FAILURE;
    }
    unconverted_.clear();
    convertedEach_ = std::set<Rom>();
    std::vector<W1Command> external;
    std::vector<Rom> parasites;
    for (const Rom &rom : roms) {
        if (!ds18x20::isThermometerFamily(rom[0]))
            continue;
        Power power = Power::External;
        const int known = powerOf(rom, power);
        if (known < 0)
            return known;
        if (known == 0)
            continue;  // gone since the search: its read will say so
        convertedEach_->insert(rom);
        if (power == Power::Parasite) {
            parasites.push_back(rom);
            continue;
        }
        external.push_back(makeCommand(kCmdReset));
        external.push_back(makeCommand(kCmdWrite, matchRomBlock(rom, ds18x20::kConvertT)));
    }
    if (!external.empty()) {
        std::vector<CommandReply> replies;
        const int r = run(external, replies);
        if (r < 0)
            return r;
    }
    // One after another: w1_therm converts one chip a read.
    for (const Rom &rom : parasites) {
        std::string why;
        if (!convertThroughW1Therm(rom, why)) {
            why += " (converting every chip at once: " + whyNoBulk + ")";
            chipFault(rom, why);
            unconverted_[rom] = why;
        } else {
            chipFaultEnded(rom);
        }
    }
    return 0;
}

}  // namespace tmex::kernel_w1
