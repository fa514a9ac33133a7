#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/transport/port_paths.h"

namespace tmex {

void setPortDevice(int16_t portNum, const std::string &devicePath)
{
    transport::setPortDevicePath(portNum, devicePath);
}

}  // namespace tmex
