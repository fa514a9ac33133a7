// The optional link operations built from reset and touchBit, for adapters
// that only do single time slots.
#include "tmexdriver/link/link.h"

#include <algorithm>

#include "tmexdriver/api/IBTMEXPW.h"

namespace tmex {

int Link::touchByte(uint8_t byte)
{
    int result = 0;
    for (int i = 0; i < 8; ++i) {
        const int bit = touchBit((byte >> i) & 1);
        if (bit < 0)
            return bit;
        if (bit)
            result |= 1 << i;
    }
    return result;
}

int Link::touchBlock(uint8_t *buf, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const int byte = touchByte(buf[i]);
        if (byte < 0)
            return byte;
        buf[i] = uint8_t(byte);
    }
    return 0;
}

int Link::resetAndTouchBlock(uint8_t *buf, size_t len)
{
    const int r = reset();
    if (r != kResetPresence)
        return r;
    const int t = touchBlock(buf, len);
    return t < 0 ? t : r;
}

int Link::resetAndSelect(const uint8_t *block, size_t len)
{
    std::vector<uint8_t> copy(block, block + len);
    return resetAndTouchBlock(copy.data(), copy.size());
}

int Link::resetSelectCommand(const uint8_t *select, size_t selectLen, uint8_t command,
                             uint8_t *read, size_t readLen, bool pullup)
{
    if (pullup) {
        const int r = resetAndSelect(select, selectLen);
        if (r != kResetPresence)
            return r;
        holdSelection(select, selectLen);
        int b = touchByteWithPullup(command);
        if (b == BNO_SUCH_FUNCTION)
            b = touchByte(command);
        return b < 0 ? b : r;
    }
    std::vector<uint8_t> block(select, select + selectLen);
    block.push_back(command);
    block.insert(block.end(), readLen, 0xFF);  // read slots
    const int r = resetAndTouchBlock(block.data(), block.size());
    if (r == kResetPresence)
        std::copy(block.end() - std::ptrdiff_t(readLen), block.end(), read);
    return r;
}

int Link::searchPath(uint8_t command, const Rom &directions, Rom &found, Rom &discrepancies)
{
    found.fill(0xFF);
    discrepancies.fill(0);
    const int r = reset();
    if (r != kResetPresence)
        return r;
    const int c = touchByte(command);
    if (c < 0)
        return c;
    for (int i = 0; i < 64; ++i) {
        const int bit = touchBit(1);
        if (bit < 0)
            return bit;
        const int complement = touchBit(1);
        if (complement < 0)
            return complement;
        if (bit && complement)
            return r;  // every chip dropped out: the rest of `found` stays 1
        bool take;
        if (!bit && !complement) {
            setRomBit(discrepancies, i, true);
            take = romBit(directions, i);
        } else {
            take = bit != 0;
        }
        setRomBit(found, i, take);
        const int w = touchBit(take ? 1 : 0);
        if (w < 0)
            return w;
    }
    return r;
}

void pathThroughRoms(const std::vector<Rom> &roms, const Rom &directions, Rom &found,
                     Rom &discrepancies)
{
    found.fill(0xFF);
    discrepancies.fill(0);
    // The chips still taking part, as a real search drops them step by step.
    std::vector<const Rom *> alive;
    for (const Rom &rom : roms)
        alive.push_back(&rom);
    for (int i = 0; i < 64 && !alive.empty(); ++i) {
        bool zero = false, one = false;
        for (const Rom *rom : alive)
            (romBit(*rom, i) ? one : zero) = true;
        bool take = one;
        if (zero && one) {
            setRomBit(discrepancies, i, true);
            take = romBit(directions, i);
        }
        setRomBit(found, i, take);
        std::vector<const Rom *> next;
        for (const Rom *rom : alive)
            if (romBit(*rom, i) == take)
                next.push_back(rom);
        alive.swap(next);
    }
}

int Link::setLevel(int level)
{
    return level == 0 ? 0 : BNO_SUCH_FUNCTION;
}

int Link::touchByteWithPullup(uint8_t)
{
    return BNO_SUCH_FUNCTION;
}

}  // namespace tmex
