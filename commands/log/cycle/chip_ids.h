// The names a chip goes by in the log: its ID as the program's chip ID box
// writes it, the name the Linux kernel's 1-Wire bus gives it, and its model.
#ifndef COMMANDS_LOG_CYCLE_CHIP_IDS_H
#define COMMANDS_LOG_CYCLE_CHIP_IDS_H

#include <string>
#include <vector>

#include "tmexdriver/link/link.h"

namespace qvr264log {

std::string boxChipId(const tmex::Rom &rom);   // "8300.0007.5A3C.2128"
std::string kernelName(const tmex::Rom &rom);  // "28-0000075a3c21"
// Its family's name without its kind: "DS18B20"; "1-Wire" for a family
// that is no thermometer.
std::string modelName(const tmex::Rom &rom);

// Parses a comma-separated list of chip IDs, each in any form
// tmex::parseChipId reads (the box's, the kernel's, OWFS's, digitemp's), of
// a thermometer family. On failure `whyNot` says which ID and what is wrong
// with it.
bool parseChipIdList(const std::string &text, std::vector<tmex::Rom> &roms, std::string &whyNot);

}  // namespace qvr264log

#endif
