// The DS18x20 thermometers as far as the network layer needs them: which
// families they are, and the function commands it treats specially.
// TODO: take these from the DS18x20 device layer once it is in; they must
// not be written a third time.
#ifndef TMEXDRIVER_NETWORK_THERMOMETER_COMMANDS_H
#define TMEXDRIVER_NETWORK_THERMOMETER_COMMANDS_H

#include <cstddef>
#include <cstdint>

namespace tmex {

// DS18B20, DS18S20, DS1822, DS1825, DS28EA00.
constexpr bool isThermometerFamily(uint8_t family)
{
    return family == 0x28 || family == 0x10 || family == 0x22 || family == 0x3B
           || family == 0x42;
}

constexpr uint8_t kCmdConvertT = 0x44;
constexpr uint8_t kCmdCopyScratchpad = 0x48;
constexpr uint8_t kCmdReadScratchpad = 0xBE;
constexpr size_t kScratchpadSize = 9;  // eight bytes and their CRC

}  // namespace tmex

#endif
