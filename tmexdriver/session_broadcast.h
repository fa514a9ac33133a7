// Reset and Skip ROM over a session, so that one command reaches every chip
// on the line at once (a conversion all thermometers start together). The
// eight calls can only select one chip by its ID.
#ifndef TMEXDRIVER_SESSION_BROADCAST_H
#define TMEXDRIVER_SESSION_BROADCAST_H

#include <cstdint>

namespace tmex {

// 1: a presence pulse was seen and every chip is selected; 0: nothing
// answered the reset, or the line is shorted; negative: an error code, with
// the same session and set-up rules as the eight calls.
int16_t sessionSkipRom(int32_t session);

}  // namespace tmex

#endif
