#include "tmexdriver/network/rom_names.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tmexdriver/crc/crc8.h"

namespace tmex {

namespace {

std::string hexByte(uint8_t b, bool upper)
{
    char buf[3];
    std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", b);
    return buf;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `digits` (all hexadecimal, an even count) as bytes, the first pair first.
std::vector<uint8_t> bytesOf(const std::string &digits)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(uint8_t(hexValue(digits[i]) * 16 + hexValue(digits[i + 1])));
    return bytes;
}

bool allHex(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return hexValue(c) >= 0; });
}

bool crcHolds(const Rom &rom)
{
    return crc8(rom.data(), 7) == rom[7];
}

// Family and the six serial bytes in wire order; the CRC computed.
Rom romWithCrc(uint8_t family, const uint8_t *serialWireOrder)
{
    Rom rom{};
    rom[0] = family;
    std::copy(serialWireOrder, serialWireOrder + 6, rom.begin() + 1);
    rom[7] = crc8(rom.data(), 7);
    return rom;
}

// "28-0000075a3c21"
bool fromKernelName(const std::string &text, Rom &rom)
{
    if (text.size() != 15 || text[2] != '-' || !allHex(text.substr(0, 2))
        || !allHex(text.substr(3)))
        return false;
    std::vector<uint8_t> serial = bytesOf(text.substr(3));
    std::reverse(serial.begin(), serial.end());
    rom = romWithCrc(bytesOf(text.substr(0, 2))[0], serial.data());
    return true;
}

// OWFS's forms: family, an optional dot, the serial number, and the CRC
// optionally, with or without a dot before it ("28.213C5A070000",
// "28213C5A070000", "28.213C5A070000.83", "28.213C5A07000083"). Sixteen
// digits without a dot are left to the box's and digitemp's reading.
// `crcGiven` tells whether the CRC came with it.
bool fromOwfsName(const std::string &text, Rom &rom, bool &crcGiven)
{
    size_t i = 2;
    if (text.size() < 14 || !allHex(text.substr(0, 2)))
        return false;
    const bool familyDot = text[i] == '.';
    if (familyDot)
        ++i;
    if (text.size() < i + 12 || !allHex(text.substr(i, 12)))
        return false;
    const std::string serialDigits = text.substr(i, 12);
    i += 12;
    crcGiven = i < text.size();
    bool crcDot = false;
    if (crcGiven) {
        crcDot = text[i] == '.';
        if (crcDot)
            ++i;
        if (text.size() != i + 2 || !allHex(text.substr(i)))
            return false;
        if (!familyDot && !crcDot)
            return false;
    }
    const std::vector<uint8_t> serial = bytesOf(serialDigits);
    rom = romWithCrc(bytesOf(text.substr(0, 2))[0], serial.data());
    if (crcGiven)
        rom[7] = bytesOf(text.substr(i))[0];
    return true;
}

}  // namespace

std::string chipIdFromRom(const Rom &rom)
{
    std::string text;
    for (int i = 7; i >= 0; --i) {
        text += hexByte(rom[i], true);
        if (i % 2 == 0 && i > 0)
            text += '.';
    }
    return text;
}

bool romFromChipId(const std::string &chipId, Rom &rom)
{
    std::string digits;
    for (char c : chipId) {
        if (c == '.')
            continue;
        if (hexValue(c) < 0)
            return false;
        digits += c;
    }
    if (digits.size() != 16)
        return false;
    // The text reads most significant byte first; the wire starts with the family code.
    const std::vector<uint8_t> bytes = bytesOf(digits);
    std::reverse_copy(bytes.begin(), bytes.end(), rom.begin());
    return true;
}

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

std::string digitempId(const Rom &rom)
{
    std::string text;
    for (uint8_t b : rom)
        text += hexByte(b, true);
    return text;
}

bool parseChipId(const std::string &text, Rom &rom, std::string &whyNot, ChipIdForm *form,
                 bool (*preferred)(uint8_t familyCode))
{
    const std::string quoted = "\"" + text + "\"";
    auto found = [&](const Rom &r, ChipIdForm f) {
        rom = r;
        if (form)
            *form = f;
        return true;
    };
    Rom r{};
    if (fromKernelName(text, r))
        return found(r, ChipIdForm::Kernel);
    bool crcGiven = false;
    if (fromOwfsName(text, r, crcGiven)) {
        if (crcHolds(r))
            return found(r, ChipIdForm::Owfs);
        whyNot = quoted + ": its last pair is not the CRC of the others ("
                 + hexByte(crc8(r.data(), 7), true)
                 + "), so no chip has this ID; check it for a typing error";
        return false;
    }
    Rom box{};
    if (!romFromChipId(text, box)) {
        whyNot = quoted + " is no chip ID: write it as the chip ID box does (8300.0007.5A3C.2128, "
                 "dots optional), as the Linux kernel does (28-0000075a3c21), as OWFS does "
                 "(28.213C5A070000) or as digitemp does (28213C5A07000083)";
        return false;
    }
    Rom reversed{};
    std::reverse_copy(box.begin(), box.end(), reversed.begin());
    const bool boxValid = crcHolds(box), reversedValid = crcHolds(reversed);
    const bool dotted = text.find('.') != std::string::npos;
    if (boxValid && !(reversedValid && !dotted))
        return found(box, ChipIdForm::Box);
    if (reversedValid && !boxValid && !dotted)
        return found(reversed, ChipIdForm::Digitemp);
    if (boxValid && reversedValid && preferred && preferred(box[0]) != preferred(reversed[0]))
        return preferred(box[0]) ? found(box, ChipIdForm::Box)
                                 : found(reversed, ChipIdForm::Digitemp);
    if (boxValid) {
        whyNot = quoted + " reads as chip " + chipIdFromRom(box) + " in the chip ID box's order and as "
                 + chipIdFromRom(reversed) + " in digitemp's; write it with the box's dots or as "
                 "the Linux kernel names it";
    } else if (reversedValid) {
        whyNot = quoted + ": this is the reversed form (digitemp's byte order) of chip ID "
                 + chipIdFromRom(reversed) + "; the box's form starts with the CRC and ends "
                 "with the family code";
    } else {
        whyNot = quoted + ": its first pair is not the CRC of the others (nor, read backwards as "
                 "digitemp writes it, its last pair), so no chip has this ID; check it for a "
                 "typing error";
    }
    return false;
}

}  // namespace tmex
