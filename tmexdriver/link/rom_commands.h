// The ROM commands every 1-Wire chip answers after a reset. Beside the link,
// at the bottom: the network layer sends them, the back ends that speak for
// a whole bus (the kernel's masters) and the simulated chips answer them.
#ifndef TMEXDRIVER_LINK_ROM_COMMANDS_H
#define TMEXDRIVER_LINK_ROM_COMMANDS_H

#include <cstdint>

namespace tmex {

enum RomCommand : uint8_t {
    kSearchRom = 0xF0,
    kAlarmSearch = 0xEC,
    kReadRom = 0x33,
    kMatchRom = 0x55,
    kSkipRom = 0xCC
};

}  // namespace tmex

#endif
