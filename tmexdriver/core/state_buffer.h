// What the driver keeps in the caller's state buffer: the current device
// and where a search stands. The rest of the buffer is left alone.
#ifndef TMEXDRIVER_CORE_STATE_BUFFER_H
#define TMEXDRIVER_CORE_STATE_BUFFER_H

#include <cstring>

#include "tmexdriver/link/link.h"
#include "tmexdriver/network/rom_ops.h"

namespace tmex {

struct StateBufferLayout {
    uint8_t currentRom[8];  // set by TMRom, wire order
    uint8_t searchRom[8];   // the chip a search found last
    uint8_t hasLastDiscrepancy;
    uint8_t lastDiscrepancy;
    uint8_t searchDone;
};

// Kept as bytes and copied out: the caller's buffer has no alignment to rely on.
inline Rom currentRom(const void *buffer)
{
    Rom rom;
    std::memcpy(rom.data(),
                static_cast<const uint8_t *>(buffer) + offsetof(StateBufferLayout, currentRom), 8);
    return rom;
}

inline void setCurrentRom(void *buffer, const Rom &rom)
{
    std::memcpy(static_cast<uint8_t *>(buffer) + offsetof(StateBufferLayout, currentRom),
                rom.data(), 8);
}

inline SearchState searchState(const void *buffer)
{
    StateBufferLayout layout;
    std::memcpy(&layout, buffer, sizeof layout);
    SearchState state;
    std::memcpy(state.rom.data(), layout.searchRom, 8);
    if (layout.hasLastDiscrepancy)
        state.lastDiscrepancy = layout.lastDiscrepancy;
    state.done = layout.searchDone != 0;
    return state;
}

inline void setSearchState(void *buffer, const SearchState &state)
{
    StateBufferLayout layout;
    std::memcpy(&layout, buffer, sizeof layout);
    std::memcpy(layout.searchRom, state.rom.data(), 8);
    layout.hasLastDiscrepancy = state.lastDiscrepancy ? 1 : 0;
    layout.lastDiscrepancy = uint8_t(state.lastDiscrepancy.value_or(0));
    layout.searchDone = state.done ? 1 : 0;
    std::memcpy(buffer, &layout, sizeof layout);
}

}  // namespace tmex

#endif
