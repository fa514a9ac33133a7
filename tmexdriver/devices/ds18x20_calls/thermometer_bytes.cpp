#include "tmexdriver/devices/ds18x20_calls/thermometer_bytes.h"

#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

namespace tmex {

void planThermometerByte(LineState &line, uint8_t byte)
{
    // Read Power Supply, to one chip or (after Skip ROM) to every chip: its
    // answer is the read slots after it.
    const auto selected = line.selectedFamily();
    if (byte == ds18x20::kReadPowerSupply
        && ((selected && ds18x20::isThermometerFamily(*selected)) || line.allSelected())) {
        line.readAheadWithNextByte(1);
        return;
    }
    if (!selected || !ds18x20::isThermometerFamily(*selected))
        return;
    if (ds18x20::needsStrongPullup(byte))
        line.armPullupForNextByte();
    else if (byte == ds18x20::kReadScratchpad)
        line.readAheadWithNextByte(ds18x20::kScratchpadSize);
    else if (byte == ds18x20::kWriteScratchpad)
        line.writeBehindNextByte(ds18x20::writeScratchpadBytes(*ds18x20::findFamily(*selected)));
}

}  // namespace tmex
