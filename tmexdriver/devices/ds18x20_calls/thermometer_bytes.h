// What TMTouchByte asks of the line for a byte to a thermometer that an
// access has just selected. The program's calls cannot ask themselves: its
// Convert T is followed by TMOneWireLevel, which for a parasite-powered
// chip comes a byte too late, so Convert T and Copy Scratchpad go with the
// pull-up armed; Read Scratchpad goes with its nine reads and Read Power
// Supply with its read slots where the link prefers it, and Write
// Scratchpad with its data bytes in one block, so a master that shares its
// bus between calls keeps the chip selected through them. Tools ask
// explicitly (tmex::sessionArmPullup).
#ifndef TMEXDRIVER_DEVICES_DS18X20_CALLS_THERMOMETER_BYTES_H
#define TMEXDRIVER_DEVICES_DS18X20_CALLS_THERMOMETER_BYTES_H

#include <cstdint>

#include "tmexdriver/network/line_state.h"

namespace tmex {

void planThermometerByte(LineState &line, uint8_t byte);

}  // namespace tmex

#endif
