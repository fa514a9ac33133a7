// Which serial device a port number of a serial adapter type (5, the
// DS2480B) names. The one place that knows the mapping:
//   0..99    /dev/ttyUSB<n>      (USB-serial adapters, DS9481R-3C7...)
//   100..199 /dev/ttyACM<n-100>  (USB CDC-ACM adapters)
//   200..299 /dev/ttyS<n-200>    (on-board serial ports, DS9097U)
//   300..399 /dev/ttyAMA<n-300>  (a Raspberry Pi's own serial ports)
// and any number the user has given a device path of its own.
#ifndef TMEXDRIVER_TRANSPORT_PORT_PATHS_H
#define TMEXDRIVER_TRANSPORT_PORT_PATHS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tmex::transport {

// The device path, or "" when the port number names none.
std::string devicePathForPort(int16_t portNum);

// The port numbers there are, as a sentence for error messages.
const char *portNumberRanges();

// Port `portNum` opens `path` from now on (a stable /dev/serial/by-id/...
// name, a pseudo-terminal); an empty path restores the number's own device.
// Numbers outside the fixed ranges can be given paths too.
void setPortDevicePath(int16_t portNum, const std::string &path);

// A port number whose device is there now.
struct PresentDevice {
    int16_t portNum;
    std::string path;
};

// The port numbers whose devices exist, in port-number order: those the
// user has given paths and those of the fixed ranges.
std::vector<PresentDevice> presentSerialDevices();

}  // namespace tmex::transport

#endif
