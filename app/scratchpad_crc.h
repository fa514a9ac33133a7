// The 1-Wire CRC8 (polynomial x^8 + x^5 + x^4 + 1, bits taken LSB first, as
// the chips send them), used to tell a good scratchpad read from a damaged
// one.
#ifndef APP_SCRATCHPAD_CRC_H
#define APP_SCRATCHPAD_CRC_H

#include <cstddef>
#include <cstdint>

uint8_t bCrc8(const uint8_t *data, size_t len);

#endif
