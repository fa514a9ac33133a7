#include "tmexdriver/network/line_state.h"

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"

namespace tmex {

namespace {
constexpr uint8_t kReadSlots = 0xFF;  // a byte of read slots: the chip answers
}

void LineState::selected(uint8_t family)
{
    forget();
    selection_ = Selection::One;
    selectedFamily_ = family;
}

void LineState::selectedAll()
{
    forget();
    selection_ = Selection::All;
}

void LineState::forget()
{
    selection_ = Selection::None;
    aheadNext_ = aheadCount_ = 0;
}

int LineState::touchByte(Link &link, uint8_t byte)
{
    if (byte == kReadSlots && aheadNext_ < aheadCount_)
        return ahead_[aheadNext_++];
    const bool thermometer =
        selection_ == Selection::One && ds18x20::isThermometerFamily(selectedFamily_);
    const bool everyDevice = selection_ == Selection::All;
    forget();

    if ((thermometer || everyDevice) && ds18x20::needsStrongPullup(byte)) {
        const int r = link.touchByteWithPullup(byte);
        if (r != BNO_SUCH_FUNCTION)
            return r;
        return link.touchByte(byte);  // the caller's own pull-up call follows
    }
    if (thermometer && byte == ds18x20::kReadScratchpad && link.prefersReadAhead()) {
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
