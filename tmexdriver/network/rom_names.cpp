#include "tmexdriver/network/rom_names.h"

#include <cstdio>

namespace tmex {

namespace {
std::string hexByte(uint8_t b, bool upper)
{
    char buf[3];
    std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", b);
    return buf;
}
}  // namespace

std::string linuxW1Name(const Rom &rom)
{
    std::string name = hexByte(rom[0], false) + "-";
    for (int i = 6; i >= 1; --i)
        name += hexByte(rom[i], false);
    return name;
}

std::string owfsName(const Rom &rom)
{
    std::string name = hexByte(rom[0], true) + ".";
    for (int i = 1; i <= 6; ++i)
        name += hexByte(rom[i], true);
    return name;
}

}  // namespace tmex
