// The network layer: ROM-level operations built on any link, with the ROM
// commands of link/rom_commands.h; the links move bits, the chips answer them.
//
// Results: a negative value is a driver error code passed up from the link.
#ifndef TMEXDRIVER_NETWORK_ROM_OPS_H
#define TMEXDRIVER_NETWORK_ROM_OPS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tmexdriver/link/link.h"
#include "tmexdriver/link/rom_commands.h"

namespace tmex {

// Reset and Match ROM `rom`. 1 when a presence pulse was seen (the chip, if
// it is there, is then selected), 0 when nothing answered or the line is
// shorted.
// Each operation that resets the line puts the reset's own result
// (ResetResult or negative) into `*reset` when it is given, so the caller
// can tell a short from an empty line.
int matchRom(Link &link, const Rom &rom, int *reset = nullptr);

// Reset and Skip ROM: every chip is selected. 1 presence, 0 none.
int skipRom(Link &link, int *reset = nullptr);

// Reset, then a Search ROM steered along `rom`'s 64 bits. 1 when exactly
// that chip answered all of them (it is then selected), 0 when it is not on
// the network (or nothing answered, or the line is shorted).
int strongAccess(Link &link, const Rom &rom, int *reset = nullptr);

// One exchange with the chip `rom` (Match ROM), or with every chip (`rom`
// null: Skip ROM): reset, selection, the function command `command`, then
// `readLen` bytes read into `read` (Link::resetSelectCommand, with the
// pull-up armed for the command when `pullup`). 1 presence, 0 none (`read`
// is then left as it was).
int chipCommand(Link &link, const Rom *rom, uint8_t command, uint8_t *read, size_t readLen,
                bool pullup, int *reset = nullptr);

// Where a search over the network stands between calls.
struct SearchState {
    Rom rom{};                           // the chip found last
    std::optional<int> lastDiscrepancy;  // bit index of the last branch taken as 0
    bool done = false;                   // the last chip has been found
};

// Finds the first (then the next) chip by Search ROM ($F0) or Alarm Search
// ($EC), walking the ROM tree by the last-discrepancy method. 1 found (in
// state.rom), 0 no more chips, negative error. A path that ends in a bad
// CRC (chips joining or leaving mid-search) counts as BCOM_FAILURE; one of
// all zeros, or on a master that cannot see a short one with a bad CRC on
// a line held low, counts as no chip, with the reset kResetShorted.

int searchFirst(Link &link, SearchState &state, uint8_t command = kSearchRom, int *reset = nullptr);
int searchNext(Link &link, SearchState &state, uint8_t command = kSearchRom, int *reset = nullptr);

// Reset, and on presence one byte of read slots: 1 when the line reads
// low throughout (held low, or shorted), 0 when not, negative error.
int lineHeldLow(Link &link);

}  // namespace tmex

#endif
