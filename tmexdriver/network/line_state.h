// What the network layer keeps of one line between two driver calls: the
// family of the device an access has just selected, and scratchpad bytes
// read ahead from it. With these a thermometer's reading needs fewer
// adapter exchanges:
// - Convert T and Copy Scratchpad to a thermometer go with the strong
//   pull-up armed (Link::touchByteWithPullup), so a parasite-powered chip
//   gets its power in time and the caller's own pull-up call finds it on.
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
#include <optional>

#include "tmexdriver/link/link.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

namespace tmex {

class LineState {
public:
    // An access has just selected one device of `family` (Match ROM, the
    // strong access), or every device (Skip ROM) when the caller knows them
    // all to be of `family`. The next byte is its function command.
    void selected(uint8_t family);
    // Something other than the next scratchpad read went on the line, or
    // may have: no selection known, nothing read ahead.
    void forget();

    // One byte on the line, as Link::touchByte, with the two shortcuts
    // above. The byte read back, or negative.
    int touchByte(Link &link, uint8_t byte);

    // Scratchpad bytes read ahead and not yet served.
    size_t readAheadLeft() const { return aheadCount_ - aheadNext_; }

private:
    std::optional<uint8_t> selectedFamily_;
    ds18x20::Scratchpad ahead_{};
    size_t aheadNext_ = 0, aheadCount_ = 0;
};

}  // namespace tmex

#endif
