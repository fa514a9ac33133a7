// The 1-Wire CRC8 (x^8 + x^5 + x^4 + 1) that closes every ROM ID and the
// thermometers' scratchpads. Its own layer at the bottom, so the network
// layer and the device layers can both check it.
#ifndef TMEXDRIVER_CRC_CRC8_H
#define TMEXDRIVER_CRC_CRC8_H

#include <cstddef>
#include <cstdint>

namespace tmex {

// CRC8 of `len` bytes, bytes and bits in wire order. Run over a block that
// ends with its own CRC byte it gives 0.
uint8_t crc8(const uint8_t *data, size_t len, uint8_t crc = 0);

}  // namespace tmex

#endif
