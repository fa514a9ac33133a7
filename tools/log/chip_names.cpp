#include "tools/log/chip_names.h"

#include <algorithm>
#include <cstdio>

#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/sim/sim_network.h"

namespace qvr264log {

std::string boxChipId(const tmex::Rom &rom)
{
    return tmex::sim::chipIdFromRom(rom);
}

std::string kernelName(const tmex::Rom &rom)
{
    return tmex::linuxW1Name(rom);
}

bool parseChipIdList(const std::string &text, std::vector<tmex::Rom> &roms, std::string &whyNot)
{
    roms.clear();
    auto refuse = [&](const std::string &why) {
        whyNot = why;
        roms.clear();
        return false;
    };
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string id = text.substr(start, comma == std::string::npos ? comma : comma - start);
        tmex::Rom rom{};
        if (!tmex::sim::romFromChipId(id, rom)) {
            return refuse("\"" + id + "\" is no chip ID: 16 hexadecimal digits, dots allowed, "
                          "such as 8300.0007.5A3C.2128");
        }
        if (tmex::crc8(rom.data(), 7) != rom[7]) {
            return refuse("\"" + id + "\": its first pair is not the CRC of the others, so no chip "
                          "has this ID; check it for a typing error");
        }
        if (!tmex::ds18x20::isThermometerFamily(rom[0])) {
            char family[8];
            std::snprintf(family, sizeof family, "%02X", rom[0]);
            return refuse("\"" + id + "\" is of family " + family
                          + ", no thermometer (families 10, 22, 28, 3B, 42)");
        }
        if (std::find(roms.begin(), roms.end(), rom) == roms.end())
            roms.push_back(rom);  // a chip named twice is read once
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

}  // namespace qvr264log
