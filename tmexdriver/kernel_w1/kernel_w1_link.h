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
// The kernel gives programs no strong pull-up. At set-up and at each strong
// access the link asks the line, with Skip ROM and Read Power Supply,
// whether a chip is parasite powered; a strong pull-up is then refused
// (setLevel(1) fails, with the reason on standard error) rather than
// reported while nothing holds the line up.
#ifndef TMEXDRIVER_KERNEL_W1_KERNEL_W1_LINK_H
#define TMEXDRIVER_KERNEL_W1_KERNEL_W1_LINK_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/kernel_w1/w1_connection.h"
#include "tmexdriver/link/link.h"

namespace tmex::kernel_w1 {

// How long one reply may take: a kernel search of a long line takes a
// fraction of a second, and the kernel may be busy with its own search first.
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
    int searchPath(uint8_t command, const Rom &directions, Rom &found,
                   Rom &discrepancies) override;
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

private:
    // Sends `commands` as one message. A master that has gone is looked for
    // again (port 0) and a message that starts afresh, with a reset or a
    // search, is sent once more to it. 0, or BCOM_FAILURE with the reason on
    // standard error.
    int run(const std::vector<W1Command> &commands, std::vector<CommandReply> &replies);
    bool findMaster(std::string &why);
    // The commands that ask the line whether a chip is parasite powered, and
    // the answer from their replies (starting at `first`).
    static void appendPowerCheck(std::vector<W1Command> &commands);
    void takePowerCheck(const std::vector<CommandReply> &replies, size_t first);
    // Bytes touched after the held selection, if any, in one message.
    int touch(uint8_t *buf, size_t len);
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
    bool parasite_ = false;
    int level_ = 0;
    bool searchNoted_ = false;
};

// The LinkOpener of adapter type 20.
std::unique_ptr<Link> openKernelW1Link(int16_t portNum, std::string &whyNot);

// The kernel's w1 masters by number, for the scan command. False with `why`
// when the kernel cannot be asked.
bool listKernelMasters(std::vector<uint32_t> &masters, std::string &why);

}  // namespace tmex::kernel_w1

#endif
