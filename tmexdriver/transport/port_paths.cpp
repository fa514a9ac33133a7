#include "tmexdriver/transport/port_paths.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

namespace tmex::transport {

namespace {
std::mutex gOverridesMutex;
std::map<int16_t, std::string> gOverrides;
}  // namespace

std::string devicePathForPort(int16_t portNum)
{
    {
        std::lock_guard<std::mutex> lock(gOverridesMutex);
        auto it = gOverrides.find(portNum);
        if (it != gOverrides.end())
            return it->second;
    }
    if (portNum >= 0 && portNum <= 99)
        return "/dev/ttyUSB" + std::to_string(portNum);
    if (portNum >= 100 && portNum <= 199)
        return "/dev/ttyACM" + std::to_string(portNum - 100);
    if (portNum >= 200 && portNum <= 299)
        return "/dev/ttyS" + std::to_string(portNum - 200);
    if (portNum >= 300 && portNum <= 399)
        return "/dev/ttyAMA" + std::to_string(portNum - 300);
    return "";
}

const char *portNumberRanges()
{
    return "0-99 for /dev/ttyUSB0-99, 100-199 for /dev/ttyACM0-99, 200-299 for /dev/ttyS0-99, "
           "300-399 for /dev/ttyAMA0-99, or a number given a device in the settings' [Port "
           "Devices]";
}

void setPortDevicePath(int16_t portNum, const std::string &path)
{
    std::lock_guard<std::mutex> lock(gOverridesMutex);
    if (path.empty())
        gOverrides.erase(portNum);
    else
        gOverrides[portNum] = path;
}

std::vector<PresentDevice> presentSerialDevices()
{
    std::set<int16_t> numbers;
    for (int16_t n = 0; n <= 399; ++n)
        numbers.insert(n);
    {
        std::lock_guard<std::mutex> lock(gOverridesMutex);
        for (const auto &entry : gOverrides)
            numbers.insert(entry.first);
    }
    std::vector<PresentDevice> present;
    for (int16_t portNum : numbers) {
        const std::string path = devicePathForPort(portNum);
        if (!path.empty() && access(path.c_str(), F_OK) == 0)
            present.push_back({portNum, path});
    }
    return present;
}

}  // namespace tmex::transport
