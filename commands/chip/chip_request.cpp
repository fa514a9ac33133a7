/*
 * Turns the arguments of a chip command into a ChipRequest, or into a reason for refusing them.
 * parseChipRequest() first separates options from positional arguments, then checks the chips,
 * then the resolution against each chip's family, and last the adapter and port. Every step
 * returns false with the reason in why, and the first failure ends the parsing. The request is
 * filled along the way, so after a failure it may hold part of the input and must not be used.
 */
#include "commands/chip/chip_request.h"

#include <cstdio>

#include "cmdline/command_line.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_settings.h"
#include "tmexdriver/core/adapter_types.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/network/rom_names.h"

namespace chipcmd {

namespace ds = tmex::ds18x20;

namespace {

// On failure value becomes 0 rather than keeping its old content, so callers must look at the
// result first.
bool parseWhole(const std::string &text, long least, long most, long &value)
{
    const std::optional<long> number = cmdline::wholeNumber(text, least, most);
    value = number.value_or(0);
    return number.has_value();
}

// "--name VALUE" or "--name=VALUE": the value, moving `i` past it.
bool optionValue(const std::vector<std::string> &args, size_t &i, const std::string &name,
                 std::string &value, std::string &why)
{
    const std::string &arg = args[i];
    // The "=" form may carry an empty value: "--alarms=" gives "", which the option's own parser
    // then has to judge.
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        why = name + " needs a value";
        return false;
    }
    // The next argument is taken whatever it looks like, so in "--resolution --json" the value is
    // "--json". Moving i here keeps the caller's loop from reading the value again as an argument
    // of its own.
    value = args[++i];
    return true;
}

// Comparing with the "=" included keeps longer names apart: "--resolutions" matches neither form
// of "--resolution".
bool isOption(const std::string &arg, const std::string &name)
{
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

bool parseChips(const std::string &list, std::vector<tmex::Rom> &chips, std::string &why)
{
    size_t start = 0;
    // The bound includes the end of the list, so an empty list or a trailing comma still yields an
    // empty piece, which goes to parseChipId() like any other. For "A,B" the first comma is at 1,
    // the next piece starts at 2, and finding no further comma ends the loop. Repeated chips are
    // kept as often as they are given.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string text =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        tmex::Rom rom{};
        if (!tmex::parseChipId(text, rom, why))
            return false;
        // The first ROM byte is the family code; two hex digits and the terminator fill the three
        // characters of the buffer.
        if (!ds::isThermometerFamily(rom[0])) {
            char family[3];
            std::snprintf(family, sizeof family, "%02X", rom[0]);
            why = tmex::chipIdFromRom(rom) + " is of family " + family
                  + ", no DS18x20 thermometer: qvr264-chip sets thermometers only";
            return false;
        }
        chips.push_back(rom);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

bool parseAdapter(const std::vector<std::string> &positional, ChipRequest &request,
                  std::string &why)
{
    // Here positional[0] is the chip list, [1] the adapter type and [2] the port or device path.
    // The type and port may be left out: the request's own portType then stands, and the port
    // comes from the adapter table.
    long number = 0;
    if (positional.size() > 1) {
        // The limits are those of int16_t, so the cast below can't change the number.
        if (!parseWhole(positional[1], -32768, 32767, number)) {
            why = "not an adapter type: " + positional[1];
            return false;
        }
        request.portType = int16_t(number);
    }
    const tmex::AdapterType *type = tmex::findAdapterType(request.portType);
    // A type that isn't in the table is not refused here; it gets port 0 unless a port or a path
    // follows.
    request.portNum = type ? type->defaultPort : 0;
    const std::string typeWhere = "adapter type " + std::to_string(request.portType);
    // A leading "/" is what tells a device path from a port number.
    if (positional.size() > 2 && !positional[2].empty() && positional[2][0] == '/') {
        if (type && !type->takesDevicePaths) {
            why = typeWhere + " (" + type->name
                  + ") takes port numbers, no devices: " + type->portNumbers;
            return false;
        }
        request.device = positional[2];
        // The path is what identifies the device; this number just fills the port field.
        request.portNum = cmdline::kDevicePathPort;
        request.where = typeWhere + " on " + request.device;
        return true;
    }
    if (positional.size() > 2) {
        if (!parseWhole(positional[2], -32768, 32767, number)) {
            why = "not a port number or device path: " + positional[2];
            return false;
        }
        request.portNum = int16_t(number);
    }
    request.where = typeWhere + " port " + std::to_string(request.portNum);
    return true;
}

}  // namespace

bool parseAlarmRange(const std::string &text, AlarmRange &range, std::string &why)
{
    const size_t colon = text.find(':');
    long low = 0, high = 0;
    // The order matters: without a colon the later substr calls are skipped. The limits of 1000
    // are wider than the sensor's range on purpose of the message: "10:200" passes here and is
    // refused below for its temperature, while "10:2000" gets the format message. A second colon,
    // as in "10:20:30", leaves "20:30", which is no number.
    const bool numbers = colon != std::string::npos
                         && parseWhole(text.substr(0, colon), -1000, 1000, low)
                         && parseWhole(text.substr(colon + 1), -1000, 1000, high);
    if (!numbers) {
        why = "--alarms takes LOW:HIGH in whole degrees Celsius (for example 10:30), not \"" + text
              + "\"";
        return false;
    }
    // Both thresholds are held against both limits because their order is still unchecked:
    // "130:20" is refused for the 130, not for being reversed.
    if (low < tmex::client::kLowestAlarm || high > tmex::client::kHighestAlarm
        || low > tmex::client::kHighestAlarm || high < tmex::client::kLowestAlarm) {
        why =
            "--alarms " + text + ": a DS18x20 measures -55 to 125 °C, so each threshold lies there";
        return false;
    }
    // Equal thresholds are accepted.
    if (low > high) {
        why = "--alarms " + text + ": the low threshold is above the high one (LOW:HIGH)";
        return false;
    }
    range = {int(low), int(high)};
    return true;
}

bool parseChipRequest(const std::vector<std::string> &args, ChipRequest &request, std::string &why)
{
    // The empty first entry stands where argv has the program name, so the chips are at 1, the
    // adapter type at 2 and the port at 3.
    std::vector<std::string> positional{""};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        std::string value;
        if (arg == "--json") {
            request.json = true;
        } else if (arg == "--save") {
            request.save = true;
        } else if (arg == "--recall") {
            request.recall = true;
        } else if (isOption(arg, "--resolution")) {
            long bits = 0;
            if (!optionValue(args, i, "--resolution", value, why))
                return false;
            if (!parseWhole(value, ds::kMinResolutionBits, ds::kMaxResolutionBits, bits)) {
                why = "--resolution takes 9, 10, 11 or 12 (bits), not \"" + value + "\"";
                return false;
            }
            request.resolutionBits = int(bits);
        } else if (isOption(arg, "--alarms")) {
            AlarmRange range;
            if (!optionValue(args, i, "--alarms", value, why)
                || !parseAlarmRange(value, range, why))
                return false;
            // Stored after the whole range has passed; if the option is repeated, the last one
            // counts.
            request.alarms = range;
        } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            // Negative numbers and a lone "-" don't come here but count as positional, so "-1" can
            // still be read as a port number.
            why = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) {
        why = "which chip? Give its ID (or several, separated by commas)";
        return false;
    }
    // Four entries are the placeholder, chips, type and port; the fifth is the first one too many.
    if (positional.size() > 4) {
        why = "unexpected argument " + positional[4];
        return false;
    }
    if (!parseChips(positional[1], request.chips, why))
        return false;
    if (request.resolutionBits) {
        for (const tmex::Rom &rom : request.chips) {
            // The lookup is used without a null test, so this must stay after parseChips(), which
            // lets thermometer families through and no others. One chip of fixed resolution
            // refuses the whole list.
            const ds::FamilyInfo *family = ds::findFamily(rom[0]);
            if (!family->configurableResolution) {
                why = tmex::chipIdFromRom(rom) + " is a " + family->name
                      + ", whose resolution is fixed: nothing written";
                return false;
            }
        }
    }
    // Dropping the placeholder moves the chip list to index 0, the numbering parseAdapter() works
    // with.
    std::vector<std::string> adapter(positional.begin() + 1, positional.end());
    return parseAdapter(adapter, request, why);
}

}  // namespace chipcmd
