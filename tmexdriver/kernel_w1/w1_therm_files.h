// The sysfs files of the kernel's w1_therm driver, the one way to have a
// parasite-powered thermometer on a kernel master converted or copied: the
// kernel gives programs no strong pull-up over netlink, but w1_therm applies
// one (on masters that have it) when it finds a chip parasite powered.
//  - <chip>/w1_slave, readable by everyone: reading it converts that chip
//    (holding the bus for the whole conversion when it is parasite powered)
//    and then reads its scratchpad, "50 05 4b 46 7f ff 0c 10 1c : crc=1c YES"
//    and a second line ending "t=85000"; an empty text when the conversion
//    failed. Writing "0" to it copies the scratchpad into the EEPROM, with
//    the pull-up; only root may write.
//  - <master>/therm_bulk_read, there while w1_therm is bound to a chip of the
//    master: writing "trigger" (root only) converts every chip at once with
//    Skip ROM, with the pull-up when any chip is parasite powered, and
//    returns when the conversion is over; reading it then gives 1.
#ifndef TMEXDRIVER_KERNEL_W1_W1_THERM_FILES_H
#define TMEXDRIVER_KERNEL_W1_W1_THERM_FILES_H

#include <array>
#include <cstdint>
#include <string>

#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/link/link.h"

namespace tmex::kernel_w1 {

std::string masterName(uint32_t master);  // "w1_bus_master1"
std::string masterFolder(uint32_t master);
// The kernel's name of a chip, its folder's: family, "-", the serial number
// most significant byte first ("28-0000075a3c21"). The back end stands below
// the network layer's chip-ID texts; the kernel model names its folders
// with those, so the two are checked against each other.
std::string kernelChipName(const Rom &rom);
std::string chipFolder(const Rom &rom);  // "/sys/bus/w1/devices/28-0000075a3c21"

// True when a w1_slave text says w1_therm read a scratchpad with a good CRC.
bool w1SlaveReadGood(const std::string &text);

// What w1_therm read of a chip's scratchpad after converting it, the nine
// bytes of its w1_slave text, CRC included.
using ThermScratchpad = std::array<uint8_t, 9>;

// Has w1_therm convert `rom` and read its scratchpad back into `pad`. With
// `askPower`, first has w1_therm ask the chip its power again (ext_power),
// so that it gives the pull-up to a chip rewired since it came. False, with
// `why` saying what to do, when w1_therm is not bound to it, does not take
// it for parasite powered, or the kernel reports the conversion failed.
bool convertThroughW1Therm(SystemCalls &calls, uint32_t master, const Rom &rom, bool askPower,
                           ThermScratchpad &pad, std::string &why);

// Has w1_therm copy the scratchpad of `rom` into its EEPROM.
bool copyThroughW1Therm(SystemCalls &calls, const Rom &rom, std::string &why);

enum class BulkConversion {
    Done,        // every chip converted, with the pull-up where one needs it
    Unavailable  // not there or not allowed (`why`): convert chip by chip
};
BulkConversion convertAllThroughW1Therm(SystemCalls &calls, uint32_t master, std::string &why);

}  // namespace tmex::kernel_w1

#endif
