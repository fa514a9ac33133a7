// A search over a session's network, for tools that list the chips (the
// eight calls select a known chip but cannot discover one).
#ifndef TMEXDRIVER_SESSION_SEARCH_H
#define TMEXDRIVER_SESSION_SEARCH_H

#include <cstdint>

#include "tmexdriver/link/link.h"
#include "tmexdriver/network/rom_ops.h"

namespace tmex {

// Finds the first chip (`first` true) or the next one, by Search ROM or
// Alarm Search; where the search stands is kept in `stateBuffer`. 1: a chip,
// its ROM in `rom`; 0: no more; negative: an error code, with the same
// session and set-up rules as the eight calls.
int16_t sessionSearch(int32_t session, void *stateBuffer, bool first, Rom &rom,
                      uint8_t command = kSearchRom);

}  // namespace tmex

#endif
