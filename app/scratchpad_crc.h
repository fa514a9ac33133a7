// The 1-Wire CRC8 (polynomial x^8 + x^5 + x^4 + 1, bits taken LSB first, as
// the chips send them), used to tell a good scratchpad read from a damaged
// one.
//
// The driver has its own (tmexdriver/crc), but the program keeps this one:
// it is written against the driver's calls in tmexdriver/api/IBTMEXPW.h alone, and
// those offer no CRC, so the program works with any driver behind them.
#ifndef APP_SCRATCHPAD_CRC_H
#define APP_SCRATCHPAD_CRC_H

#include <cstddef>
#include <cstdint>

uint8_t bCrc8(const uint8_t *data, size_t len);

#endif
