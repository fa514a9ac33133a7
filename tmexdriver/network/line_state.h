// What the network layer keeps of one line between two driver calls: the
// family of the device an access has just selected, what the next byte is
// to go with, and bytes read ahead. With these a reading needs fewer
// adapter exchanges:
// - a byte asked to go with the strong pull-up armed goes so
//   (Link::touchByteWithPullup), so a parasite-powered chip gets its power
//   in time and the caller's own pull-up call finds it on;
// - a byte asked to be followed by read slots goes, on a link that prefers
//   it, with those slots in the same block, and as many next reads ($FF)
//   are served from it in order;
// - a byte asked to be followed by data bytes (Write Scratchpad's) waits, on
//   a link that prefers it, for them, and all go as one block with the last:
//   a master that shares its bus between calls then lets nothing come
//   between the selection and the data. Each byte but the last is answered
//   with itself, as the line gives it back when no chip pulls a slot low.
// Which bytes ask for what is the caller's to know (the devices' commands
// are not this layer's): the driver's calls ask for a thermometer's
// commands, a tool asks for itself.
// Anything else on the line (another byte, a reset, a level change, the
// end of the session) drops what is left; read slots the caller did not
// want change nothing in the chips.
//
// Not locked: the driver's calls are serialised above it.
#ifndef TMEXDRIVER_NETWORK_LINE_STATE_H
#define TMEXDRIVER_NETWORK_LINE_STATE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tmexdriver/link/link.h"

namespace tmex {

class LineState {
public:
    // The most read slots one byte may ask for.
    static constexpr size_t kMaxReadAhead = 16;

    // An access has just selected one device of `family` (Match ROM, the
    // strong access): the next byte is its function command.
    void selected(uint8_t family);
    // Skip ROM has just selected every device on the line.
    void selectedAll();
    // Something other than the next read went on the line, or may have: no
    // selection known, nothing asked for, nothing read ahead.
    void forget();

    // The family of the one device selected, while the next byte is its
    // function command.
    std::optional<uint8_t> selectedFamily() const;
    // Skip ROM has selected every device, and the next byte is their
    // function command.
    bool allSelected() const { return selection_ == Selection::All; }

    // The next byte goes with the strong pull-up armed.
    void armPullupForNextByte() { pullupNext_ = true; }
    // The next byte is followed by `slots` reads (at most kMaxReadAhead),
    // read along with it where the link prefers it.
    void readAheadWithNextByte(size_t slots);

    // The next byte is followed by `bytes` data bytes (at most kMaxReadAhead)
    // that, where the link prefers it, go on the line together with it.
    void writeBehindNextByte(size_t bytes);

    // One byte on the line, as Link::touchByte, with what was asked for it.
    // The byte read back, or negative.
    int touchByte(Link &link, uint8_t byte);

    // Bytes read ahead and not yet served.
    size_t readAheadLeft() const { return aheadCount_ - aheadNext_; }
    // A transaction is under way: a selection awaits its function command,
    // a byte its pull-up, a command its planned reads (served ahead or not)
    // or a block its bytes. Another session's set-up must not reset the
    // line now.
    bool inTransaction() const
    {
        return selection_ != Selection::None || pullupNext_ || readsPlanned_ > 0 || heldCount_ > 0;
    }
    // The bytes just read ahead are all 0 bits: no chip sends that for a
    // whole scratchpad, a line held low does.
    bool readAheadHeldLow() const;

private:
    enum class Selection {
        None,
        One,
        All
    };
    Selection selection_ = Selection::None;
    uint8_t selectedFamily_ = 0;  // with Selection::One
    bool pullupNext_ = false;
    size_t slotsNext_ = 0;
    std::array<uint8_t, kMaxReadAhead> ahead_{};
    size_t aheadNext_ = 0, aheadCount_ = 0;
    size_t readsPlanned_ = 0;  // read bytes still to come after a command
    size_t dataNext_ = 0;
    // Bytes held back for one block: how many it takes, how many are here,
    // and the link they go to (a forget() sends what is here).
    std::array<uint8_t, 1 + kMaxReadAhead> held_{};
    size_t heldWanted_ = 0, heldCount_ = 0;
    Link *heldLink_ = nullptr;

    int sendHeld();
};

}  // namespace tmex

#endif
