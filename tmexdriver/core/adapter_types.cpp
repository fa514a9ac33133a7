// The adapter types compiled into the driver. Adding a back end adds one
// row here and its folder; the driver, the scan, the help texts, the man
// pages and the package description take it from this row.
#include "tmexdriver/core/adapter_types.h"

#include <iterator>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/kernel_w1/kernel_w1_link.h"
#include "tmexdriver/sim/sim_link.h"
#include "tmexdriver/transport/port_paths.h"

namespace tmex {

namespace {

bool listKernelMasters(std::vector<ListedPort> &ports, std::string &why)
{
    std::vector<uint32_t> masters;
    if (!kernel_w1::listKernelMasters(masters, why))
        return false;
    for (uint32_t id : masters)
        if (id <= 32767)
            ports.push_back({int16_t(id), "w1_bus_master" + std::to_string(id)});
    return true;
}

bool listSerialDevices(std::vector<ListedPort> &ports, std::string &)
{
    for (const transport::PresentDevice &device : transport::presentSerialDevices())
        ports.push_back({device.portNum, device.path});
    return true;
}

const AdapterType kAdapterTypes[] = {
    {kPortTypeDs2480b, "DS2480B serial adapter", "DS9097U, DS9481R-3C7 and relatives",
     "0-99 are /dev/ttyUSB0-99, 100-199 /dev/ttyACM0-99, 200-299 /dev/ttyS0-99, "
     "300-399 /dev/ttyAMA0-99, and any number the settings' [Port Devices] gives a device",
     true, 0, listSerialDevices, false, "no serial device is there", ds2480b::openDs2480bLink},
    {kPortTypeKernelW1, "Linux kernel 1-Wire master", "Raspberry Pi GPIO, DS9490R USB, DS2482 I2C",
     "the kernel's master number (w1_bus_masterN is port N), 0 the only master there is", false, 0,
     listKernelMasters, true,
     "the kernel has no 1-Wire master (see the README's section on adapter type 20)",
     kernel_w1::openKernelW1Link},
    {kPortTypeSimulated, "simulated 1-Wire network", "",
     "96 to 99: 99 the demo, 98 an empty network, 97 a shorted line, 96 a parasite-powered DS18B20",
     false, 99, nullptr, false, "", sim::openSimLink},
};

}  // namespace

const AdapterType *findAdapterType(int16_t portType)
{
    for (const AdapterType &type : kAdapterTypes)
        if (type.portType == portType)
            return &type;
    return nullptr;
}

const AdapterType *adapterTypesBegin()
{
    return std::begin(kAdapterTypes);
}
const AdapterType *adapterTypesEnd()
{
    return std::end(kAdapterTypes);
}

}  // namespace tmex
