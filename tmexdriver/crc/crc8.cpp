#include "tmexdriver/crc/crc8.h"

namespace tmex {

uint8_t crc8(const uint8_t *data, size_t len, uint8_t crc)
{
    // Bit-serial form, shifting right because bits travel LSB first; a table
    // would be faster but a ROM or scratchpad is at most nine bytes.
    for (size_t i = 0; i < len; ++i) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

}  // namespace tmex
