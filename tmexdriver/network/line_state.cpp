#include "tmexdriver/network/line_state.h"

#include "onewire/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"

namespace tmex {

namespace {
constexpr uint8_t kReadSlots = 0xFF;  // a byte of read slots: the chip answers
}

void LineState::selected(uint8_t family)
{
    forget();
    selectedFamily_ = family;
}

void LineState::forget()
{
    selectedFamily_.reset();
    aheadNext_ = aheadCount_ = 0;
}

int LineState::touchByte(Link &link, uint8_t byte)
{
    if (byte == kReadSlots && aheadNext_ < aheadCount_)
        return ahead_[aheadNext_++];
    const bool thermometerCommand =
        selectedFamily_ && ds18x20::isThermometerFamily(*selectedFamily_);
    forget();
    if (!thermometerCommand)
        return link.touchByte(byte);

    if (ds18x20::needsStrongPullup(byte)) {
        const int r = link.touchByteWithPullup(byte);
        if (r != BNO_SUCH_FUNCTION)
            return r;
        return link.touchByte(byte);  // the caller's own pull-up call follows
    }
    if (byte == ds18x20::kReadScratchpad && link.prefersReadAhead()) {
        uint8_t block[1 + ds18x20::kScratchpadSize];
        block[0] = byte;
        for (size_t i = 1; i < sizeof block; ++i)
            block[i] = kReadSlots;
        const int r = link.touchBlock(block, sizeof block);
        if (r < 0)
            return r;
        for (size_t i = 0; i < ds18x20::kScratchpadSize; ++i)
            ahead_[i] = block[1 + i];
        aheadCount_ = ds18x20::kScratchpadSize;
        return block[0];
    }
    return link.touchByte(byte);
}

}  // namespace tmex
