/*
 * Loads a text file that gives chips their names, one "ID name" pair to a line, into a map keyed
 * by ROM. readNamesFile fetches the bytes within a size limit and hands them to parseNames, which
 * checks each line and stops at the first bad one with a message naming the source and line.
 * Loading is all or nothing: the caller's map is replaced only when the whole text is good. nameOf
 * then looks names up in that map.
 */
#include "commands/shared/chip_names_file/names_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"

namespace chipnames {

namespace {

// Carriage return counts as blank so that lines ending in CR LF parse like the others; the newline
// is missing because parseNames has already split on it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Well-formed UTF-8 with no control character (C0, DEL or C1): a name goes
// into CSV, JSON and MQTT payloads, where either would break a reader.
bool printableUtf8(const std::string &s)
{
    // Indexed by the number of continuation bytes. E0 80 80 would decode to 0, below the 0x800
    // that three bytes must reach, and is refused.
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};  // no overlong forms
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80                 ? 0
                          : c >= 0xC2 && c < 0xE0  ? 1
                          : c >= 0xE0 && c < 0xF0  ? 2
                          : c >= 0xF0 && c <= 0xF4 ? 3
                                                   : -1;
        // Needs the lead byte and all its followers within the string: a lone C3 at the end leaves
        // 1 byte where 2 are needed.
        if (extra < 0 || s.size() - i <= size_t(extra))
            return false;
        // The shift strips the length bits of the lead byte. For C3 A9 the mask is 0x1F, leaving
        // 3, and the next byte makes it 0xE9.
        uint32_t cp = extra ? c & (0x3Fu >> extra) : c;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Tab is below 0x20, so one inside a name is refused, although tabs around it are trimmed
        // beforehand.
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0x20
            || (cp >= 0x7F && cp < 0xA0))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

}  // namespace

bool parseNames(const std::string &text, const std::string &source, ChipNames &names,
                std::string &whyNot)
{
    ChipNames found;
    // Remembers where each chip was named, for the duplicate message.
    std::map<tmex::Rom, int> lineOf;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the file.
        ++number;
        const std::string where = source + " line " + std::to_string(number) + ": ";
        size_t b = 0;
        while (b < line.size() && isBlank(line[b]))
            ++b;
        if (b == line.size() || line[b] == '#')
            continue;
        // The ID ends at the first blank. Later blanks belong to the name, so "Boiler room" needs
        // no quotes.
        size_t idEnd = b;
        while (idEnd < line.size() && !isBlank(line[idEnd]))
            ++idEnd;
        size_t n = idEnd;
        while (n < line.size() && isBlank(line[n]))
            ++n;
        size_t e = line.size();
        while (e > n && isBlank(line[e - 1]))
            --e;
        const std::string id = line.substr(b, idEnd - b), name = line.substr(n, e - n);
        tmex::Rom rom{};
        std::string why;
        // The thermometers are what the names are for: an ID valid both
        // ways is the thermometer's.
        if (!tmex::parseChipId(id, rom, why, nullptr, &tmex::ds18x20::isThermometerFamily)) {
            whyNot = where + why;
            return false;
        }
        if (name.empty()) {
            whyNot = where + "chip " + tmex::chipIdFromRom(rom) + " has no name: write the name "
                     "after the ID, on the same line";
            return false;
        }
        if (!printableUtf8(name)) {
            whyNot = where + "the name holds a control character or is not UTF-8 text";
            return false;
        }
        // The limit is in bytes, so an é counts as two.
        if (name.size() > kLongestName) {
            whyNot = where + "the name is longer than " + std::to_string(kLongestName) + " bytes";
            return false;
        }
        // The key is the parsed ROM and not the typed text, so a chip written in two forms is
        // still caught, even with the same name twice.
        if (const auto twice = lineOf.find(rom); twice != lineOf.end()) {
            whyNot = where + "chip " + tmex::chipIdFromRom(rom) + " was named on line "
                     + std::to_string(twice->second) + " already";
            return false;
        }
        lineOf[rom] = number;
        found[rom] = name;
    }
    names = std::move(found);
    return true;
}

bool readNamesFile(const std::string &path, ChipNames &names, std::string &whyNot)
{
    // Read with a bound, so a device or a huge file given by mistake cannot
    // hold the tool up.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        whyNot = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    ssize_t got;
    // The size is tested before each append, so the text can pass the limit by up to one buffer;
    // that excess is what the check below detects.
    while ((got = read(fd, buf, sizeof buf)) > 0 && text.size() <= kLargestFile)
        text.append(buf, size_t(got));
    // Saved before close, which may change errno.
    const int readError = got < 0 ? errno : 0;
    close(fd);
    if (readError) {
        whyNot = "cannot read " + path + ": " + std::strerror(readError);
        return false;
    }
    if (text.size() > kLargestFile) {
        whyNot = path + " is larger than " + std::to_string(kLargestFile / 1024)
                 + " KiB: is it a chip names file?";
        return false;
    }
    return parseNames(text, path, names, whyNot);
}

// An empty result means the chip is unnamed, which is unambiguous because parseNames refuses empty
// names.
std::string nameOf(const ChipNames &names, const tmex::Rom &rom)
{
    const auto it = names.find(rom);
    return it == names.end() ? std::string() : it->second;
}

}  // namespace chipnames
