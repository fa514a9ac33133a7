// What the network layer keeps of one line between two driver calls: the
// family of the device an access has just selected, and scratchpad bytes
// read ahead from it. With these a thermometer's reading needs fewer
// adapter exchanges:
// - Convert T and Copy Scratchpad to a thermometer (or to every device,
//   after Skip ROM) go with the strong pull-up armed
//   (Link::touchByteWithPullup), so a parasite-powered chip gets its power
//   in time and the caller's own pull-up call finds it on.
// - Read Scratchpad to a thermometer, on a link that prefers it, goes with
//   the nine read slots in the same block, and the next nine reads ($FF)
//   are served from it in order.
// Anything else on the line (another byte, a reset, a level change, the
// end of the session) drops what is left; read slots the caller did not
// want change nothing in those chips.
// Any other family or command is sent as it comes.
//
// Not locked: the driver's calls are serialised above it.
#ifndef TMEXDRIVER_NETWORK_LINE_STATE_H
#define TMEXDRIVER_NETWORK_LINE_STATE_H

#include <cstddef>
#include <cstdint>

#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/link.h"

namespace tmex {

class LineState {
public:
    // An access has just selected one device of `family` (Match ROM, the
    // strong access): the next byte is its function command.
    void selected(uint8_t family);
    // Skip ROM has just selected every device on the line. Their families
    // are not known, so nothing is read ahead; but Convert T or Copy
    // Scratchpad goes armed, since a parasite-powered thermometer may be
    // among them and the pull-up does the others no harm.
    void selectedAll();
    // Something other than the next scratchpad read went on the line, or
    // may have: no selection known, nothing read ahead.
    void forget();

    // One byte on the line, as Link::touchByte, with the two shortcuts
    // above. The byte read back, or negative.
    int touchByte(Link &link, uint8_t byte);

    // Scratchpad bytes read ahead and not yet served.
    size_t readAheadLeft() const { return aheadCount_ - aheadNext_; }

private:
    enum class Selection { None, One, All };
    Selection selection_ = Selection::None;
    uint8_t selectedFamily_ = 0;  // with Selection::One
    ds18x20::Scratchpad ahead_{};
    size_t aheadNext_ = 0, aheadCount_ = 0;
};

}  // namespace tmex

#endif
