#include "tmexdriver/network/rom_ops.h"

#include <algorithm>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"

namespace tmex {

namespace {

// A reset's result as the access calls report it: presence goes on, no
// presence and a short both mean no chip can be reached.
int presenceOrError(int reset, int *seen)
{
    if (seen)
        *seen = reset;
    if (reset < 0)
        return reset;
    return reset == kResetPresence ? 1 : 0;
}

void matchRomBlock(const Rom &rom, uint8_t (&block)[9])
{
    block[0] = kMatchRom;
    for (int i = 0; i < 8; ++i)
        block[i + 1] = rom[i];
}

}  // namespace

int matchRom(Link &link, const Rom &rom, int *reset)
{
    uint8_t block[9];
    matchRomBlock(rom, block);
    const int r = presenceOrError(link.resetAndSelect(block, sizeof block), reset);
    if (r == 1)
        link.holdSelection(block, sizeof block);
    return r;
}

int skipRom(Link &link, int *reset)
{
    uint8_t block[1] = {kSkipRom};
    const int r = presenceOrError(link.resetAndSelect(block, sizeof block), reset);
    if (r == 1)
        link.holdSelection(block, sizeof block);
    return r;
}

int chipCommand(Link &link, const Rom *rom, uint8_t command, uint8_t *read, size_t readLen,
                bool pullup, int *reset)
{
    uint8_t block[9] = {kSkipRom};
    size_t len = 1;
    if (rom) {
        matchRomBlock(*rom, block);
        len = sizeof block;
    }
    return presenceOrError(link.resetSelectCommand(block, len, command, read, readLen, pullup),
                           reset);
}

int strongAccess(Link &link, const Rom &rom, int *reset)
{
    Rom found{}, discrepancies{};
    link.searchWalkStarts();  // the chip as the line has it now
    const int r = presenceOrError(link.searchPath(kSearchRom, rom, found, discrepancies), reset);
    if (r <= 0)
        return r;
    if (found != rom) {
        // On a master that cannot see a short, a path that strays may be a
        // line held low.
        if (!link.reportsShortedLine() && reset) {
            const int low = lineHeldLow(link);
            if (low < 0)
                return low;
            if (low == 1)
                *reset = kResetShorted;
        }
        return 0;
    }
    // The search left the chip selected; Match ROM selects it the same way.
    uint8_t block[9];
    matchRomBlock(rom, block);
    link.holdSelection(block, sizeof block);
    return 1;
}

int searchFirst(Link &link, SearchState &state, uint8_t command, int *reset)
{
    state = SearchState{};
    link.searchWalkStarts();
    return searchNext(link, state, command, reset);
}

int lineHeldLow(Link &link)
{
    // After a reset the chips await a ROM command and leave read slots
    // alone: they read 1, unless the line is held low.
    const int r = link.reset();
    if (r < 0)
        return r;
    if (r == kResetShorted)
        return 1;
    if (r == kResetNoPresence)
        return 0;
    const int b = link.touchByte(0xFF);
    if (b < 0)
        return b;
    return b == 0 ? 1 : 0;
}

int searchNext(Link &link, SearchState &state, uint8_t command, int *reset)
{
    if (state.done)
        return 0;
    // Follow the last path up to its last 0 branch, take 1 there, then 0 at
    // every later branch.
    // The first search takes 0 at every branch.
    Rom directions = state.rom;
    int firstZero = 0;
    if (state.lastDiscrepancy) {
        setRomBit(directions, *state.lastDiscrepancy, true);
        firstZero = *state.lastDiscrepancy + 1;
    }
    for (int i = firstZero; i < 64; ++i)
        setRomBit(directions, i, false);
    Rom found{}, discrepancies{};
    const int r = link.searchPath(command, directions, found, discrepancies);
    if (reset)
        *reset = r;
    if (r < 0)
        return r;
    if (r != kResetPresence) {
        state.done = true;
        return 0;
    }
    // All ones is what an empty reply looks like: no chip (or, for Alarm
    // Search, no chip in alarm) took part.
    bool allOnes = true;
    for (uint8_t b : found)
        allOnes = allOnes && b == 0xFF;
    if (allOnes) {
        state.done = true;
        return 0;
    }
    // All zeros passes the CRC, but no chip has family 00: the chips' bits
    // and their complements all read 0, a line held low. A master that
    // cannot see a short at its reset (the kernel's, whose own search
    // strays over garbage paths there) is asked whether the line is low.
    const bool allZeros = std::all_of(found.begin(), found.end(), [](uint8_t b) { return b == 0; });
    const bool badCrc = crc8(found.data(), found.size()) != 0;
    if (allZeros || (badCrc && !link.reportsShortedLine())) {
        const int low = lineHeldLow(link);
        if (low < 0)
            return low;
        if (allZeros || low == 1) {
            if (reset)
                *reset = kResetShorted;
            state.done = true;
            return 0;
        }
    }
    if (badCrc)
        return BCOM_FAILURE;
    std::optional<int> last;
    for (int i = 63; i >= 0 && !last; --i) {
        if (romBit(discrepancies, i) && !romBit(found, i))
            last = i;
    }
    state.rom = found;
    state.lastDiscrepancy = last;
    state.done = !last;
    return 1;
}

}  // namespace tmex
