// Which serial device a port number of a serial adapter type (5, the
// DS2480B) names. The one place that knows the mapping:
//   0..99    /dev/ttyUSB<n>      (USB-serial adapters, DS9481R-3C7...)
//   100..199 /dev/ttyACM<n-100>  (USB CDC-ACM adapters)
//   200..299 /dev/ttyS<n-200>    (on-board serial ports, DS9097U)
#ifndef TMEXDRIVER_TRANSPORT_PORT_PATHS_H
#define TMEXDRIVER_TRANSPORT_PORT_PATHS_H

#include <cstdint>
#include <string>

namespace tmex::transport {

// The device path, or "" when the port number names none.
std::string devicePathForPort(int16_t portNum);

// The port numbers there are, as a sentence for error messages.
const char *portNumberRanges();

// Test hook: port `portNum` opens `path` (a pseudo-terminal, say) from now
// on; an empty path restores the normal mapping.
void setPortDevicePath(int16_t portNum, const std::string &path);

}  // namespace tmex::transport

#endif
