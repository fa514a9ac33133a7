// Serial port numbers given a device of the user's choice, beside the eight
// calls: the settings' [Port Devices] section, a tool's device path argument.
#ifndef TMEXDRIVER_PORT_DEVICES_H
#define TMEXDRIVER_PORT_DEVICES_H

#include <cstdint>
#include <string>

namespace tmex {

// Port `portNum` of the serial adapter types opens `devicePath` from now on,
// whatever device its number names otherwise; "" gives the number back its
// own device.
void setPortDevice(int16_t portNum, const std::string &devicePath);

}  // namespace tmex

#endif
