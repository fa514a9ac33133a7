// A chip's 64-bit ID as text, in each form a user meets it: the program's
// chip ID box, the Linux kernel's w1 bus, OWFS and digitemp; and the reading
// of any of them back into the ID's wire order.
#ifndef TMEXDRIVER_NETWORK_ROM_NAMES_H
#define TMEXDRIVER_NETWORK_ROM_NAMES_H

#include <string>

#include "tmexdriver/link/link.h"

namespace tmex {

// The chip ID box's form: most significant byte first, so the CRC leads and
// the family code comes last, upper case, a dot every four digits
// ("8300.0007.5A3C.2128").
std::string chipIdFromRom(const Rom &rom);

// The box's form read into wire order: 16 hexadecimal digits in either case,
// dots anywhere and dropped. Only the shape is checked, not the CRC.
bool romFromChipId(const std::string &chipId, Rom &rom);

// The Linux kernel's w1 name: family, "-", the 48-bit serial number most
// significant byte first, lower case ("28-0000075a3c21").
std::string linuxW1Name(const Rom &rom);

// OWFS's name: family, ".", the serial number's bytes in wire order, upper
// case, no CRC ("28.213C5A070000").
std::string owfsName(const Rom &rom);

// digitemp's form: the eight bytes in wire order, upper case, no dots
// ("28213C5A07000083"), which is the box's form read backwards by pairs.
std::string digitempId(const Rom &rom);

enum class ChipIdForm {
    Box,
    Kernel,
    Owfs,
    Digitemp
};

// Reads a chip ID written in any of the four forms; OWFS's may leave out its
// dot and may carry the CRC (".83" or "83") or not. The ID must be one a chip can have: its CRC byte
// the CRC of the others. Sixteen digits without dots are read in the box's
// order or in digitemp's, whichever gives a valid ID. On failure `whyNot` is
// one sentence naming the text and what is wrong, and for an ID typed in the
// box's grouping but in digitemp's order, says it is the reversed form.
// Where both orders give a valid ID, the one whose family code `preferred`
// accepts is taken when the other's is not (a caller that wants
// thermometers passes the device layer's test; this layer knows no
// family); else the text is refused as reading both ways.
bool parseChipId(const std::string &text, Rom &rom, std::string &whyNot, ChipIdForm *form = nullptr,
                 bool (*preferred)(uint8_t familyCode) = nullptr);

}  // namespace tmex

#endif
