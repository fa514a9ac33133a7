#include "app/scratchpad_crc.h"

uint8_t bCrc8(const uint8_t *data, size_t len)
{
    uint8_t bCrcL = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t bInL = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0x8C is the polynomial with its bits reversed, since the
            // lowest bit is shifted in first.
            const bool boMixL = ((bCrcL ^ bInL) & 1) != 0;
            bCrcL >>= 1;
            if (boMixL)
                bCrcL ^= 0x8C;
            bInL >>= 1;
        }
    }
    return bCrcL;
}
