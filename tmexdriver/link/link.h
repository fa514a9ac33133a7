// The link layer: what one 1-Wire bus adapter does. A back end implements
// the required operations; the optional ones have defaults built from the
// required ones, and a smart adapter overrides them to save round trips.
//
// Result convention for every int result: a negative value is a driver
// error code from tmexdriver/api/IBTMEXPW.h (BCOM_FAILURE, ...).
//
// Locking: the driver calls a link only under its one lock (api.cpp), so at
// most one thread is inside a link at a time and a back end need not lock
// its own state. What a back end lets other threads read outside the calls
// (the DS2480B's traffic counters) it keeps atomic or locks itself.
#ifndef TMEXDRIVER_LINK_LINK_H
#define TMEXDRIVER_LINK_LINK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tmex {

// A 64-bit ROM ID in the order it crosses the wire: [0] is the family code,
// [7] the CRC.
using Rom = std::array<uint8_t, 8>;

// Bit `i` (0..63) of a ROM in wire order: bit 0 is the family code's LSB.
inline bool romBit(const Rom &rom, int i)
{
    return (rom[i / 8] >> (i % 8)) & 1;
}
inline void setRomBit(Rom &rom, int i, bool v)
{
    if (v)
        rom[i / 8] |= uint8_t(1u << (i % 8));
    else
        rom[i / 8] &= uint8_t(~(1u << (i % 8)));
}

// Reset results.
enum ResetResult : int {
    kResetNoPresence = 0,
    kResetPresence = 1,
    kResetShorted = 2
};

class Link {
public:
    virtual ~Link() = default;

    // Adapter reset and check, then a 1-Wire reset:
    // 1 ready, 0 no adapter answered, 2 the line is shorted, negative error.
    virtual int setup() = 0;

    // Required: a 1-Wire reset (ResetResult or negative).
    virtual int reset() = 0;
    // Required: one time slot writing `bit` (0 or 1); the bit read back.
    // A master that works on whole bytes and whole searches only (the
    // kernel's w1 masters) answers BNO_SUCH_FUNCTION here and overrides every
    // operation below that is built on time slots.
    virtual int touchBit(int bit) = 0;

    // Eight time slots, LSB first; the byte read back (0..255).
    virtual int touchByte(uint8_t byte);
    // `len` bytes touched in place. 0 or negative.
    virtual int touchBlock(uint8_t *buf, size_t len);
    // A reset followed, on presence only, by touchBlock(buf, len). Returns
    // the reset's result (or negative). One round trip on smart adapters.
    virtual int resetAndTouchBlock(uint8_t *buf, size_t len);
    // A reset followed, on presence only, by a ROM command block whose
    // read-back nobody needs (Match ROM and the ROM, Skip ROM). Returns the
    // reset's result (or negative). The default touches a copy; a master
    // whose writes cost less than its touches (the kernel's) writes it.
    virtual int resetAndSelect(const uint8_t *block, size_t len);

    // Optional: one whole exchange with the chips `select` picks (a ROM
    // command block: Skip ROM, or Match ROM and the ROM): a reset and, on
    // presence only, the selection, the function command `command`, then
    // `readLen` read slots' bytes into `read`. With `pullup` the command goes
    // as touchByteWithPullup sends it (plainly where the link cannot arm the
    // pull-up; setLevel then tells), for a Convert T that a parasite-powered
    // chip hears (`readLen` is 0 then: a slot would end the pull-up).
    // Returns the reset's result (or negative). The default is
    // one resetAndTouchBlock (one round trip on a smart adapter), or with the
    // pull-up resetAndSelect, holdSelection and touchByteWithPullup; a master
    // whose writes cost less than its touches (the kernel's) writes the
    // selection and the command and only reads the slots.
    virtual int resetSelectCommand(const uint8_t *select, size_t selectLen, uint8_t command,
                                   uint8_t *read, size_t readLen, bool pullup);

    // Reset, then `command` (Search ROM $F0 or Alarm Search $EC) and the 64
    // search steps. At a discrepancy (both 0 read) the step takes the bit of
    // `directions`; otherwise it takes the bit the chips agree on. `found`
    // gets the 64 bits taken, `discrepancies` a 1 at each step where both
    // values were seen. When no chip answers a step (both 1 read) the
    // remaining bits of `found` are set to 1.
    // Returns the reset's result, or negative.
    virtual int searchPath(uint8_t command, const Rom &directions, Rom &found, Rom &discrepancies);

    // Optional: a walk through the ROM tree (one searchPath a chip) begins,
    // or a search that must see the line as it is now. A master that
    // searches the whole network at once (the kernel's) searches once a
    // walk and answers its later paths from that search, while nothing else
    // has gone on the line; the default does nothing.
    virtual void searchWalkStarts() {}

    // Line level: 0 normal, 1 strong pull-up (it stays on until the next
    // setLevel(0)). Returns the level now in force, or negative; the default
    // (an adapter without strong pull-up) accepts 0 and says
    // BNO_SUCH_FUNCTION to 1.
    virtual int setLevel(int level);

    // Optional: touchByte(byte) with the strong pull-up armed, so that it
    // comes on within microseconds of the byte's last slot. A parasite-
    // powered chip must have its power that soon after Convert T or Copy
    // Scratchpad, and a setLevel(1) of its own comes a whole adapter
    // command too late. The pull-up then stands as after setLevel(1).
    // Returns the byte read back, or negative. The default, for an adapter
    // that cannot switch the pull-up on by itself: BNO_SUCH_FUNCTION, with
    // nothing sent; the caller then sends the byte plainly.
    virtual int touchByteWithPullup(uint8_t byte);

    // Optional: true when every operation is a round trip to an adapter
    // (serial, USB), so that bytes the caller will certainly read next are
    // best read in the same operation. The network layer then reads a
    // thermometer's scratchpad along with its Read Scratchpad command. The
    // default, false: each byte goes on the line when it is asked for.
    virtual bool prefersReadAhead() const { return false; }
    // The level in force.
    virtual int level() const { return 0; }

    // Whether a reset tells a shorted line apart (kResetShorted). A master
    // that only says "no presence" for both (the kernel's) answers false, so
    // the driver can say that a short may lie behind a silent line.
    virtual bool reportsShortedLine() const { return true; }

    // The device the link reaches the line through ("/dev/ttyUSB0"), for
    // messages; "" where there is none to name.
    virtual std::string where() const { return {}; }

    // The network layer calls this once an access has selected a device,
    // with the ROM command block that selected it (Match ROM and the ROM, or
    // Skip ROM). A master that shares its bus between calls (the kernel runs
    // its own searches between any two of ours) cannot leave a selection on
    // the wire for the next call: it sends this block again, after a reset
    // of its own, in one piece with the next byte. Others ignore it.
    virtual void holdSelection(const uint8_t *block, size_t len)
    {
        (void)block;
        (void)len;
    }
};

// What searchPath(directions) finds on a network that holds exactly `roms`,
// for masters that search the whole network at once.
void pathThroughRoms(const std::vector<Rom> &roms, const Rom &directions, Rom &found,
                     Rom &discrepancies);

// Opens the link of one adapter type on one port number. On failure returns
// null and sets `whyNot` to a sentence a user can act on (which device, and
// the system's reason).
using LinkOpener = std::unique_ptr<Link> (*)(int16_t portNum, std::string &whyNot);

}  // namespace tmex

#endif
