/*
 * Turns ROM codes into the names used for a chip and reads a list of chip IDs back into ROM codes.
 * The naming functions and the parser share no state; both rely on the driver's family table and
 * ID routines.
 */
#include "commands/log/cycle/chip_ids.h"

#include <algorithm>
#include <cstdio>

#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"

namespace qvr264log {

std::string boxChipId(const tmex::Rom &rom)
{
    return tmex::chipIdFromRom(rom);
}

std::string kernelName(const tmex::Rom &rom)
{
    return tmex::linuxW1Name(rom);
}

std::string modelName(const tmex::Rom &rom)
{
    const tmex::ds18x20::FamilyInfo *family = tmex::ds18x20::findFamily(rom[0]);
    // Without a space in the name, find gives npos and substr keeps it whole, as with "1-Wire".
    const std::string name = family ? family->name : "1-Wire";
    return name.substr(0, name.find(' '));
}

bool parseChipIdList(const std::string &text, std::vector<tmex::Rom> &roms, std::string &whyNot)
{
    roms.clear();
    // Clearing the list here means a failure never leaves the IDs before the bad one behind.
    auto refuse = [&](const std::string &why) {
        whyNot = why;
        roms.clear();
        return false;
    };
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string id =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        tmex::Rom rom{};
        std::string why;
        // Only thermometers are read: an ID valid both ways is the
        // thermometer's.
        if (!tmex::parseChipId(id, rom, why, nullptr, &tmex::ds18x20::isThermometerFamily))
            return refuse(why);
        // The filter passed above settles ambiguous IDs; one that reads only as another family
        // still gets here.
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
