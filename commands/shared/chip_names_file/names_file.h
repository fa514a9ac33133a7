// The names a user gives chips, read from a file of one chip a line:
//
//     # the cellar
//     28-0000075a3c21  Cellar, north wall
//     8300.0007.5A3C.2128 Boiler return
//
// The ID in any form tmex::parseChipId reads, then blanks, then the name to
// the end of the line (blanks at either end dropped). Blank lines and lines
// whose first non-blank character is "#" are skipped.
#ifndef COMMANDS_SHARED_CHIP_NAMES_FILE_NAMES_FILE_H
#define COMMANDS_SHARED_CHIP_NAMES_FILE_NAMES_FILE_H

#include <map>
#include <string>

#include "tmexdriver/link/link.h"

namespace chipnames {

using ChipNames = std::map<tmex::Rom, std::string>;

// The names in `text`, whose lines are named "`source` line N" in `whyNot`
// when one is wrong: no ID or a bad one, no name, a chip named twice, a name
// with control characters or that is no UTF-8, or longer than kLongestName
// bytes. Nothing is kept from a text with a bad line.
bool parseNames(const std::string &text, const std::string &source, ChipNames &names,
                std::string &whyNot);

// The file at `path`, as parseNames reads it; also fails (with the system's
// reason) when it cannot be read, or holds more than kLargestFile bytes.
bool readNamesFile(const std::string &path, ChipNames &names, std::string &whyNot);

// The chip's name, or "" when it has none.
std::string nameOf(const ChipNames &names, const tmex::Rom &rom);

constexpr size_t kLongestName = 100;
constexpr size_t kLargestFile = 1 << 20;

}  // namespace chipnames

#endif
