#include "tmexdriver/network/line_state.h"

#include <algorithm>
#include <utility>

#include "tmexdriver/api/IBTMEXPW.h"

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
    sendHeld();
    selection_ = Selection::None;
    dataNext_ = 0;
    pullupNext_ = false;
    slotsNext_ = 0;
    aheadNext_ = aheadCount_ = 0;
    readsPlanned_ = 0;
}

std::optional<uint8_t> LineState::selectedFamily() const
{
    if (selection_ != Selection::One)
        return std::nullopt;
    return selectedFamily_;
}

bool LineState::readAheadHeldLow() const
{
    // One byte of zeros is a parasite chip's power answer; a whole
    // scratchpad of them is no chip's.
    return aheadCount_ > 1 && aheadNext_ == 0
           && std::all_of(ahead_.begin(), ahead_.begin() + aheadCount_,
                          [](uint8_t b) { return b == 0; });
}

void LineState::readAheadWithNextByte(size_t slots)
{
    slotsNext_ = std::min(slots, kMaxReadAhead);
}

void LineState::writeBehindNextByte(size_t bytes)
{
    dataNext_ = std::min(bytes, kMaxReadAhead);
}

// The held bytes as one block, whole or left short (the caller went on to
// something else: they still go on the line, as they would have one by
// one). The block's result, or 0 when nothing was held.
int LineState::sendHeld()
{
    Link *link = std::exchange(heldLink_, nullptr);
    const size_t count = std::exchange(heldCount_, 0);
    heldWanted_ = 0;
    return link && count > 0 ? link->touchBlock(held_.data(), count) : 0;
}

int LineState::touchByte(Link &link, uint8_t byte)
{
    const bool planned = byte == kReadSlots && readsPlanned_ > 0;
    if (planned)
        --readsPlanned_;
    if (byte == kReadSlots && aheadNext_ < aheadCount_)
        return ahead_[aheadNext_++];
    if (heldLink_ == &link && heldCount_ < heldWanted_) {
        held_[heldCount_++] = byte;
        if (heldCount_ < heldWanted_)
            return byte;
        const size_t count = heldCount_;
        const int r = sendHeld();
        return r < 0 ? r : held_[count - 1];
    }
    const bool pullup = pullupNext_;
    const size_t slots = slotsNext_;
    const size_t data = dataNext_;
    const size_t readsLeft = planned ? readsPlanned_ : 0;
    forget();
    readsPlanned_ = slots > 0 ? slots : readsLeft;

    if (data > 0 && link.prefersReadAhead()) {
        held_[0] = byte;
        heldCount_ = 1;
        heldWanted_ = 1 + data;
        heldLink_ = &link;
        return byte;
    }
    if (pullup) {
        const int r = link.touchByteWithPullup(byte);
        if (r != BNO_SUCH_FUNCTION)
            return r;
        return link.touchByte(byte);  // the caller's own pull-up call follows
    }
    if (slots > 0 && link.prefersReadAhead()) {
        uint8_t block[1 + kMaxReadAhead];
        block[0] = byte;
        std::fill(block + 1, block + 1 + slots, kReadSlots);
        const int r = link.touchBlock(block, 1 + slots);
        if (r < 0)
            return r;
        std::copy(block + 1, block + 1 + slots, ahead_.begin());
        aheadCount_ = slots;
        return block[0];
    }
    return link.touchByte(byte);
}

}  // namespace tmex
