/*
 * Scans 1-Wire ports through the driver's client layer and prints the outcome as text or JSON. For
 * one port, scanPort opens a session, sets the line up, searches, sorts and reads the chips, then
 * narrows them to those in alarm when asked. It leaves everything in a NetworkScan, from which
 * printListing and printJson work without touching the line again. scanNetwork and scanEveryPort
 * join the two halves and return the exit status. Statuses are merged by taking the larger number,
 * so the ScanExit values must stay in order of severity.
 */
#include "commands/scan/scan_network.h"

#include <algorithm>
#include <string>
#include <vector>

#include "commands/shared/json_text/json_text.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/reading_engine.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"

namespace {

namespace ds = tmex::ds18x20;
using jsontext::jsonString;
using tmex::client::ChipReading;
using tmex::client::ChipStatus;

// The program's window reads the DS18B20 alone; another family typed into
// its chip ID box closes it.
bool windowReads(const tmex::Rom &rom)
{
    return rom[0] == ds::kFamilyDs18b20;
}

// Thermometer names come from the driver's family table; the switch only adds names for two
// families that are not read here.
const char *familyName(uint8_t family)
{
    if (const ds::FamilyInfo *thermometer = ds::findFamily(family))
        return thermometer->name;
    switch (family) {
    case 0x01: return "DS2401 serial number";
    case 0x09: return "DS2502 EPROM";
    default: return "unknown family";
    }
}

// Window-readable chips first, then the other thermometers, then the rest,
// each group in search order.
int listingGroup(const tmex::Rom &rom)
{
    // The number is the sort key in scanPort: family 28 gives 0, another thermometer family 1,
    // anything else 2.
    return windowReads(rom) ? 0 : ds::isThermometerFamily(rom[0]) ? 1 : 2;
}

// A power-on reading or a chip that is no thermometer does not count as an error, so one Ok chip
// and one PowerOn chip still give kScanChipsFound.
int exitFor(const std::vector<ChipReading> &chips)
{
    int exit = chips.empty() ? kScanNoChips : kScanChipsFound;
    for (const ChipReading &c : chips) {
        // A short outranks whatever the earlier chips set, so it returns at once, while an error
        // only marks the result and lets the loop go on looking for a short.
        if (c.status == ChipStatus::Short)
            return kScanShorted;
        if (c.status == ChipStatus::Crc || c.status == ChipStatus::Missing
            || c.status == ChipStatus::Fault)
            exit = kScanError;
    }
    return exit;
}

// kScanError has two words: "error" when the port as a whole has a failure text, "chip-errors"
// when only single chips went wrong and their own entries say why.
const char *networkStatus(const NetworkScan &scan)
{
    switch (scan.exit) {
    case kScanShorted: return "short";
    case kScanNoChips: return "no-chips";
    case kScanChipsFound: return "ok";
    default: return scan.failure.empty() ? "chip-errors" : "error";
    }
}

// With --alarms: the chips that answer an Alarm Search after the scan's
// conversion, with their thresholds; the others leave the listing.
void keepAlarmedChips(tmex::client::Session &s, NetworkScan &result, std::FILE *err)
{
    std::vector<tmex::Rom> alarmed;
    // The search must follow the scan's conversion on the same session, because a DS18x20 sets its
    // alarm flag from its latest conversion.
    const int r = tmex::client::searchChips(s, alarmed, 1000, true);
    if (r < 0) {
        result.failure = tmex::client::callFailure("the alarm search", r);
        std::fprintf(err, "qvr264-scan: %s: %s\n", result.where.c_str(), result.failure.c_str());
        // The function goes on after a failed search, so the listing is still cut down to the
        // chips in `alarmed`; the error status set here survives the check at the end.
        result.exit = kScanError;
    }
    std::vector<ChipReading> kept;
    for (const ChipReading &c : result.chips) {
        if (std::find(alarmed.begin(), alarmed.end(), c.rom) == alarmed.end())
            continue;
        // The chip is kept before its thresholds are read, so a scratchpad that cannot be read
        // costs the thresholds and not the chip.
        kept.push_back(c);
        tmex::ds18x20::Scratchpad pad{};
        std::string why;
        if (tmex::client::readScratchpadOf(s, c.rom, pad, why))
            result.thresholds[c.rom] = tmex::client::settingsOf(*ds::findFamily(c.rom[0]), pad);
    }
    result.chips = std::move(kept);
    // Only a clean status is lowered to "no chips". If a chip with a CRC error was filtered out,
    // the scan still ends as kScanError.
    if (result.chips.empty() && result.exit == kScanChipsFound)
        result.exit = kScanNoChips;
}

// Gives an empty string when the chip has no entry, which is the case for every chip of a scan
// without alarms, so the caller can append the result unconditionally.
std::string thresholdsText(const NetworkScan &scan, const tmex::Rom &rom)
{
    const auto t = scan.thresholds.find(rom);
    if (t == scan.thresholds.end())
        return {};
    return ", outside its alarm thresholds " + std::to_string(t->second.alarmLow) + ":"
           + std::to_string(t->second.alarmHigh) + " °C";
}

// The fragment starts with a comma because chipJson puts it after its last field, just before the
// closing brace.
std::string thresholdsJson(const NetworkScan &scan, const tmex::Rom &rom)
{
    const auto t = scan.thresholds.find(rom);
    if (t == scan.thresholds.end())
        return {};
    return ",\"alarm\":true,\"alarm_low\":" + std::to_string(t->second.alarmLow)
           + ",\"alarm_high\":" + std::to_string(t->second.alarmHigh);
}

// Builds one chip's JSON object. `extra` must be empty or start with a comma, as it is added
// unquoted and unchecked inside the object.
std::string chipJson(const ChipReading &c, const ScanSettings &settings,
                     const std::string &extra = {})
{
    // `family` has room for two hex digits and the terminator. `celsius` starts as the JSON word
    // null and is only overwritten by a real reading, for example 21.5 as 21.5000.
    char family[3], celsius[32] = "null";
    std::snprintf(family, sizeof family, "%02X", c.rom[0]);
    // 85 °C from a chip that did not convert is no temperature: null, as in the logger.
    const bool read = c.status == ChipStatus::Ok;
    if (read)
        std::snprintf(celsius, sizeof celsius, "%.4f", c.celsius);
    const std::string name = chipnames::nameOf(settings.names, c.rom);
    std::string json =
        "{\"id\":" + jsonString(tmex::chipIdFromRom(c.rom)) + ",\"kernel\":"
        + jsonString(tmex::linuxW1Name(c.rom)) + ",\"owfs\":" + jsonString(tmex::owfsName(c.rom))
        + ",\"digitemp\":" + jsonString(tmex::digitempId(c.rom)) + ",\"family\":"
        + jsonString(family) + ",\"family_name\":" + jsonString(familyName(c.rom[0]))
        + ",\"name\":" + (name.empty() ? "null" : jsonString(name))
        + ",\"window_reads\":" + (windowReads(c.rom) ? "true" : "false") + ",\"celsius\":" + celsius
        + ",\"status\":" + jsonString(tmex::client::statusWord(c.status));
    // A chip of another family has a null temperature too, but that is no failure, so it gets no
    // reason.
    if (ds::isThermometerFamily(c.rom[0]) && !read)
        json += ",\"reason\":" + jsonString(tmex::client::describe(c));
    return json + extra + "}";
}

}  // namespace

NetworkScan scanPort(int16_t portType, int16_t portNum, const std::string &where,
                     const ScanSettings &settings, std::FILE *err)
{
    NetworkScan result;
    result.portType = portType;
    result.portNum = portNum;
    result.where = where;
    result.device = settings.device;
    // Moves `result` out, so each use must return straight away and not touch `result` again.
    // `say` is false where the message must not be printed here.
    auto fail = [&](int exit, const std::string &why, bool say) {
        result.exit = exit;
        result.failure = why;
        if (say)
            std::fprintf(err, "qvr264-scan: %s: %s\n", where.c_str(), why.c_str());
        return std::move(result);
    };
    tmex::client::Session s(portNum, portType);
    if (!s.started())  // the driver has said why on standard error
        return fail(kScanError, tmex::startFailureReason(), false);
    const int16_t setup = s.setup();
    // Nothing goes to `err` for a short: the reason travels in `failure`, and printListing prints
    // it when the scan has no chips.
    if (setup == kSetupShorted)
        return fail(kScanShorted, tmex::setupFailureReason(), false);
    if (setup != kSetupOk)
        return fail(kScanError, tmex::setupFailureReason(), true);

    std::vector<tmex::Rom> roms;
    const int r = tmex::client::searchChips(s, roms, 1000);
    // The sort has to be stable, since listingGroup compares equal for all chips of a group and
    // their search order would otherwise be lost. The readings keep this order up to the printed
    // listing.
    std::stable_sort(roms.begin(), roms.end(), [](const tmex::Rom &a, const tmex::Rom &b) {
        return listingGroup(a) < listingGroup(b);
    });
    std::string searchFailure;
    // A failed search does not end the scan: the ROMs already in the list are still read, and the
    // failure is put into the result at the end.
    if (r < 0) {
        searchFailure = tmex::client::callFailure("the search", r);
        std::fprintf(err, "qvr264-scan: %s\n", searchFailure.c_str());
    } else if (roms.empty() && tmex::client::lineShorted(s)) {
        // A line shorted after the set-up: the search finds nothing.
        return fail(kScanShorted, tmex::lineReason(), false);
    }
    tmex::client::EngineOptions engine;
    // The callbacks hold references to this call's arguments, so the engine options must not
    // outlive scanPort.
    engine.note = [&](const std::string &note) {
        std::fprintf(err, "qvr264-scan: %s: %s\n", where.c_str(), note.c_str());
    };
    // Unset, the engine sleeps.
    if (settings.conversion.sleep)
        engine.wait = [&settings](std::chrono::microseconds d) {
            // The engine counts in microseconds and the settings' sleep in milliseconds; the cast
            // drops the fraction, so 1500 µs becomes 1 ms.
            settings.conversion.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(d));
            return true;
        };
    result.chips = tmex::client::ReadingEngine(engine).readAll(s, roms, settings.conversion.wait);
    result.exit = exitFor(result.chips);
    // Chip errors do not prevent the alarm filter, but a shorted line does, as no chip could
    // answer on it.
    if (settings.alarms && result.exit != kScanShorted)
        keepAlarmedChips(s, result, err);
    if (result.exit == kScanShorted)
        result.failure = tmex::lineReason();  // the device and what to do, for the JSON
    // Done last, so that the first search's failure replaces any text set by the steps above.
    if (!searchFailure.empty()) {
        result.failure = searchFailure;
        // A clean 0 becomes 2 while a short stays 3. The explicit int is needed because the
        // arguments are an int and an enum.
        result.exit = std::max<int>(result.exit, kScanError);
    }
    return result;
}

void printListing(const NetworkScan &scan, const ScanSettings &settings, std::FILE *out)
{
    // With chips in the list, their own lines are printed instead of this one.
    if (scan.exit == kScanShorted && scan.chips.empty())
        std::fprintf(out, "%s: %s\n", scan.where.c_str(), scan.failure.c_str());
    bool anyWindowChip = false;
    for (const ChipReading &c : scan.chips) {
        const bool window = windowReads(c.rom);
        anyWindowChip = anyWindowChip || window;
        std::string line = std::string(window ? "* " : "  ") + tmex::chipIdFromRom(c.rom) + "  "
                           + familyName(c.rom[0]);
        const std::string name = chipnames::nameOf(settings.names, c.rom);
        if (!name.empty())
            line += " \"" + name + "\"";
        if (ds::isThermometerFamily(c.rom[0]))
            line += ": " + tmex::client::describe(c) + thresholdsText(scan, c.rom);
        std::fprintf(out, "%s\n      Linux w1: %s, OWFS: %s, digitemp: %s\n", line.c_str(),
                     tmex::linuxW1Name(c.rom).c_str(), tmex::owfsName(c.rom).c_str(),
                     tmex::digitempId(c.rom).c_str());
    }
    if (anyWindowChip)
        std::fprintf(out,
                     "* the program's window reads this chip (it reads family 28, the "
                     "DS18B20, only)\n");
    // An empty list with kScanError prints nothing here, as scanPort or the driver has already put
    // the reason on the error stream.
    if (scan.chips.empty() && scan.exit == kScanNoChips)
        std::fprintf(out, settings.alarms ? "no chip in alarm on %s\n" : "no chips found on %s\n",
                     scan.where.c_str());
}

// The whole document is gathered in one string and written at the end. `settings` supplies the
// chip names only; device and port come from each scan, so a scan opened by device path shows a
// null port and its "device".
void printJson(const std::vector<NetworkScan> &scans, const ScanSettings &settings, std::FILE *out)
{
    std::string json = "{\"networks\":[";
    for (size_t i = 0; i < scans.size(); ++i) {
        const NetworkScan &n = scans[i];
        json += std::string(i ? "," : "") + "{\"adapter_type\":"
                + std::to_string(n.portType)
                // The number a device path is opened under is no port of the user's.
                + ",\"port\":" + (n.device.empty() ? std::to_string(n.portNum) : "null")
                + (n.device.empty() ? "" : ",\"device\":" + jsonString(n.device)) + ",\"where\":"
                + jsonString(n.where) + ",\"status\":" + jsonString(networkStatus(n));
        if (!n.failure.empty())
            json += ",\"reason\":" + jsonString(n.failure);
        json += ",\"chips\":[";
        for (size_t k = 0; k < n.chips.size(); ++k)
            json +=
                (k ? "," : "") + chipJson(n.chips[k], settings, thresholdsJson(n, n.chips[k].rom));
        json += "]}";
    }
    std::fprintf(out, "%s]}\n", json.c_str());
}

int scanNetwork(int16_t portType, int16_t portNum, const std::string &where, std::FILE *out,
                std::FILE *err, const ScanSettings &settings)
{
    const NetworkScan scan = scanPort(portType, portNum, where, settings, err);
    // One port goes through the same array as many, so a reader of the JSON meets a single
    // document shape.
    if (settings.json)
        printJson({scan}, settings, out);
    else
        printListing(scan, settings, out);
    return scan.exit;
}

int scanEveryPort(const tmex::AdapterType &type, std::FILE *out, std::FILE *err,
                  const ScanSettings &settings)
{
    const std::string typeNumber = std::to_string(type.portType);
    std::vector<tmex::ListedPort> ports;
    std::string why;
    if (!type.listPorts(ports, why)) {
        std::fprintf(err, "qvr264-scan: %s\n", why.c_str());
    } else if (ports.empty()) {
        why = type.noPortsHint;
        std::fprintf(err, "qvr264-scan: %s\n", why.c_str());
    }
    // `why` doubles as the flag for both cases above. With JSON asked for, a network with no chips
    // carries the reason, so `out` still receives a document.
    if (!why.empty()) {
        if (settings.json) {
            NetworkScan none;
            none.portType = type.portType;
            none.where = "adapter type " + typeNumber;
            none.exit = kScanError;
            none.failure = why;
            printJson({none}, settings, out);
        }
        return kScanError;
    }
    if (!type.listedPortsAreLines) {
        // Listed for the user to choose, never opened unasked.
        if (settings.json) {
            // Written by hand because printJson knows networks only. The status is kScanNoChips,
            // since nothing was scanned.
            std::string json = "{\"networks\":[],\"ports\":[";
            for (size_t i = 0; i < ports.size(); ++i)
                json += std::string(i ? "," : "") + "{\"adapter_type\":" + typeNumber
                        + ",\"port\":" + std::to_string(ports[i].portNum)
                        + ",\"device\":" + jsonString(ports[i].name) + "}";
            std::fprintf(out, "%s]}\n", json.c_str());
            return kScanNoChips;
        }
        std::fprintf(out, "%s ports of adapter type %s (give one to scan it: qvr264-scan %s N):\n",
                     type.name, typeNumber.c_str(), typeNumber.c_str());
        for (const tmex::ListedPort &port : ports)
            std::fprintf(out, "    port %d: %s\n", port.portNum, port.name.c_str());
        return kScanNoChips;
    }
    // Starts at the lowest status and can only rise: ports ending 0, 1 and 3 give 3, and one empty
    // port beside a good one gives 1.
    int status = kScanChipsFound;
    std::vector<NetworkScan> scans;
    for (const tmex::ListedPort &port : ports) {
        const std::string number = std::to_string(port.portNum);
        scans.push_back(scanPort(type.portType, port.portNum,
                                 "adapter type " + typeNumber + " port " + number, settings, err));
        status = std::max(status, scans.back().exit);
        // Text appears port by port, while JSON waits until all ports are scanned because it must
        // be one document. A port that fails does not stop the loop.
        if (settings.json)
            continue;
        std::fprintf(out, "%s (adapter type %s, port %s):\n", port.name.c_str(), typeNumber.c_str(),
                     number.c_str());
        printListing(scans.back(), settings, out);
    }
    if (settings.json)
        printJson(scans, settings, out);
    return status;
}
