// Adapter type 20: any 1-Wire master of the Linux kernel (w1-gpio on a
// Raspberry Pi, the DS9490R through ds2490, a DS2482 through ds2482),
// reached through the kernel's w1 netlink interface. The port number is the
// kernel's master number (w1_bus_masterN is port N); port 0 is the one
// master there is, found again by listing the masters whenever it goes.
//
// The kernel offers bytes and whole searches, no single time slot. It runs
// its own searches (and other programs' reads) between any two of our
// messages, and a search leaves another chip selected. So every function
// command goes in one message together with its own reset and the
// selection the network layer last made (holdSelection), and the strong
// access is a kernel search that must list the ROM.
//
// The kernel gives programs no strong pull-up, so no Convert T or Copy
// Scratchpad goes over netlink to a parasite-powered chip: it would brown
// out to its power-on value, and spoil what other programs read of it. Each
// thermometer is asked its power alone (Match ROM, Read Power Supply, and a
// scratchpad read that proves it answered), remembered per ROM until a
// search misses it. A parasite chip's conversion or copy is done by the
// kernel's w1_therm, which has the pull-up (w1_therm_files.h); Skip ROM and
// Convert T with a parasite chip on the line become w1_therm's bulk
// conversion, or, where that is not allowed, one conversion per chip. What
// cannot be done fails with the reason; a chip left unconverted has its
// next Read Scratchpad refused rather than read stale.
//
// Bytes go as the kernel's cheapest honest command: a ROM command and the
// function command after it, which the chips only listen to, as one WRITE
// (their read-back is what was sent); read slots ($FF) as READ; anything
// else whose read-back the caller gets as TOUCH. The kernel's ds2490 driver
// makes four USB transfers of a READ or WRITE of any length, but eight
// single-slot exchanges (24 transfers) of each touched byte. An access's
// selection goes out with the next byte, so the access itself costs one
// reset (its presence), and a search with chips found needs no reset
// after it.
#ifndef TMEXDRIVER_KERNEL_W1_KERNEL_W1_LINK_H
#define TMEXDRIVER_KERNEL_W1_KERNEL_W1_LINK_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tmexdriver/kernel_w1/chip_powers.h"
#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/kernel_w1/w1_connection.h"
#include "tmexdriver/kernel_w1/w1_therm_files.h"
#include "tmexdriver/link/link.h"

namespace tmex::kernel_w1 {

// How long the core's own answer may take, and the slice in which a
// master's reply is waited for (kBusyBusPatience in all).
constexpr std::chrono::milliseconds kReplyDeadline{2000};

class KernelW1Link : public Link {
public:
    KernelW1Link(std::unique_ptr<W1Connection> connection, int16_t portNum, uint32_t master);

    int setup() override;
    int reset() override;
    int touchBit(int bit) override;
    int touchByte(uint8_t byte) override;
    int touchBlock(uint8_t *buf, size_t len) override;
    int resetAndTouchBlock(uint8_t *buf, size_t len) override;
    int resetAndSelect(const uint8_t *block, size_t len) override;
    // One message: reset, the selection and the command written, the slots
    // read, as a held selection and the bytes after it go. A Convert T or
    // Copy Scratchpad, with the pull-up asked for or not, goes the powered
    // way below.
    int resetSelectCommand(const uint8_t *select, size_t selectLen, uint8_t command, uint8_t *read,
                           size_t readLen, bool pullup) override;
    // Convert T or Copy Scratchpad to the held selection, powered as each
    // chip needs (see above).
    int touchByteWithPullup(uint8_t byte) override;
    int searchPath(uint8_t command, const Rom &directions, Rom &found, Rom &discrepancies) override;
    // One kernel search a walk: its later paths come from it while no
    // other message has gone out.
    void searchWalkStarts() override { walk_.reset(); }
    int setLevel(int level) override;
    int level() const override { return level_; }
    // Every message is a round trip, and the reads after a Read Scratchpad
    // must travel with it: the kernel may search between two messages.
    bool prefersReadAhead() const override { return true; }
    void holdSelection(const uint8_t *block, size_t len) override;
    // The kernel's reset reply is 0 or 1: a shorted line reads as no
    // presence.
    bool reportsShortedLine() const override { return false; }

    // The master messages now go to (0 until one is known).
    uint32_t master() const { return masterKnown_ ? master_ : 0; }
    void setReplyDeadline(std::chrono::milliseconds deadline);
    void setBusyPatience(std::chrono::milliseconds patience);

private:
    // Sends `commands` as one message. A master that has gone is looked for
    // again (port 0) and a message that starts afresh, with a reset or a
    // search, is sent once more to it. 0, or BCOM_FAILURE with the reason on
    // standard error.
    int run(const std::vector<W1Command> &commands, std::vector<CommandReply> &replies);
    bool findMaster(std::string &why);
    // Bytes touched after the held selection, if any, in one message.
    int touch(uint8_t *buf, size_t len);
    // Notes what the line answered when `written` was Skip ROM and Read
    // Power Supply with a reset's presence before it, so that a Skip ROM
    // Convert T in the very next message need not ask again.
    void noteLineAnswer(const std::vector<uint8_t> &written, const uint8_t *read, size_t len,
                        bool presence);
    // A Read Scratchpad to `rom` that a conversion of every chip could not
    // reach: refused (BCOM_FAILURE, said once) rather than read stale; 0 otherwise.
    int refuseStaleRead(const Rom &rom);
    // Convert T or Copy Scratchpad to the chips `select` picks, as
    // touchByteWithPullup powers it: the reset's presence as the messages
    // it took saw it, or negative.
    int poweredAfterSelection(const uint8_t *select, size_t selectLen, uint8_t command);
    // A fault of one chip (its w1_therm conversion), said under a name of
    // its own so that the bus working on does not count as its end.
    std::string chipSource(const Rom &rom) const;
    int chipFault(const Rom &rom, const std::string &why);
    void chipFaultEnded(const Rom &rom);

    // Powered commands (powered_commands.cpp).
    // The ROM the held selection matches; false for Skip ROM or none.
    bool selectedRom(Rom &rom) const;
    // How `rom` is powered, asked of it alone when not known: 1 known, 0 the
    // chip did not answer, or negative.
    int powerOf(const Rom &rom, ChipPowers::Power &power);
    int poweredCommandToChip(const Rom &rom, uint8_t byte);
    int poweredCommandToAll(uint8_t byte);
    // w1_therm's conversion of a parasite chip, its scratchpad kept for the
    // Read Scratchpad that follows (serveThermPad).
    bool convertThroughW1Therm(const Rom &rom, std::string &why);
    // Answers Read Scratchpad and its nine reads to a chip w1_therm has just
    // converted from what w1_therm read; true when it did. Another function
    // command that may change a scratchpad drops what is kept.
    bool serveThermPad(uint8_t *buf, size_t len);
    // Skip ROM and Convert T, chip by chip, where w1_therm's bulk conversion
    // is not to be had.
    int convertEachChip(const std::string &whyNoBulk);
    // True (with `parasite`) when the line answered a Read Power Supply to
    // every chip; negative on failure.
    int anyParasiteOnLine(bool &parasite);
    // The ROMs on the kernel's list of the master's chips, as its latest
    // search left it (no bus traffic); negative on failure.
    int listChips(std::vector<Rom> &roms);
    // The ROMs of one whole kernel search; negative on failure.
    int searchAll(uint8_t searchCommand, std::vector<Rom> &roms, bool &presence);
    void noteSearchSetting();
    // Adds the ROMs of a search reply not yet in `roms`; how many it held.
    static size_t addRoms(const std::vector<uint8_t> &ids, std::vector<Rom> &roms);
    // The most chips one kernel search reports (w1_master_max_slave_count).
    size_t maxChipsPerSearch();
    int fail(const std::string &why);
    // The name its faults are said under, once each (tmexdriver/log).
    std::string logSource() const;

    std::unique_ptr<W1Connection> connection_;
    int16_t portNum_;
    uint32_t master_;
    bool masterKnown_;
    std::vector<uint8_t> selection_;
    ChipPowers powers_;
    // Parasite chips a conversion of every chip could not reach, and why.
    std::map<Rom, std::string> unconverted_;
    std::map<Rom, ThermScratchpad> thermPads_;
    // After a conversion chip by chip: the chips it reached (a read of any
    // other thermometer is refused until the next conversion).
    std::optional<std::set<Rom>> convertedEach_;
    // The search of the walk under way: its command, what it found, whether
    // it saw a presence, and the message count it was the last of.
    struct Walk {
        uint8_t command;
        std::vector<Rom> roms;
        bool presence;
        unsigned long after;
    };
    std::optional<Walk> walk_;
    int level_ = 0;  // 1: a powered command was carried out, or the pull-up stands
    // Messages sent, and the one after which the line last answered Skip
    // ROM and Read Power Supply (lineParasite_ its answer).
    unsigned long messages_ = 0;
    unsigned long lineAnsweredAt_ = 0;
    bool lastPresence_ = false;  // the last message's reset saw a presence
    bool lineParasite_ = false;
    bool searchNoted_ = false;
};

// The LinkOpener of adapter type 20.
std::unique_ptr<Link> openKernelW1Link(int16_t portNum, std::string &whyNot);

// The kernel's w1 masters by number, for the scan command. False with `why`
// when the kernel cannot be asked.
bool listKernelMasters(std::vector<uint32_t> &masters, std::string &why);

}  // namespace tmex::kernel_w1

#endif
