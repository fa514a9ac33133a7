// The names other 1-Wire software gives a chip, so that a user coming from
// it can find the chip in our listing.
#ifndef TMEXDRIVER_NETWORK_ROM_NAMES_H
#define TMEXDRIVER_NETWORK_ROM_NAMES_H

#include <string>

#include "tmexdriver/link/link.h"

namespace tmex {

// The Linux kernel's w1 name: family, "-", the 48-bit serial number most
// significant byte first, lower case ("28-0000075a3c21").
std::string linuxW1Name(const Rom &rom);

// OWFS's name: family, ".", the serial number's bytes in wire order, upper
// case, no CRC ("28.213C5A070000").
std::string owfsName(const Rom &rom);

}  // namespace tmex

#endif
