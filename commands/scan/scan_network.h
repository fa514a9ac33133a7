// What qvr264-scan does once its arguments are read: finds every chip that
// answers Search ROM on one port, reads every thermometer with one
// conversion, and lists the chips the program's window can read (family 28)
// first, then the other thermometers, then the rest; each with its ID in
// the chip ID box's form, its family, its name from a names file, and for a
// thermometer its temperature, with the names the Linux kernel, OWFS and
// digitemp give it beneath. Or the same as one JSON document.
#ifndef COMMANDS_SCAN_SCAN_NETWORK_H
#define COMMANDS_SCAN_SCAN_NETWORK_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/shared/chip_names_file/names_file.h"
#include "tmexdriver/client/chip_reading.h"
#include "tmexdriver/client/ds18x20_settings.h"
#include "tmexdriver/core/adapter_types.h"

// Exit statuses.
enum ScanExit {
    kScanChipsFound = 0,
    kScanNoChips = 1,
    kScanError = 2,    // said on the error stream, or on the chip's line
    kScanShorted = 3,  // a 1-Wire line is shorted
};

namespace scan {

struct ConversionOptions {
    // The longest conversion (750 ms at 12 bits) and a margin.
    std::chrono::milliseconds wait{760};
    // Sleeps by default; a benchmark or test may wait otherwise.
    std::function<void(std::chrono::milliseconds)> sleep;
};

}  // namespace scan

struct ScanSettings {
    bool json = false;
    chipnames::ChipNames names;
    scan::ConversionOptions conversion;
    std::string device;  // given in place of a port number; "" for a number
    // Only the thermometers whose conversion (the scan's own) was outside
    // their alarm thresholds: those that answer an Alarm Search.
    bool alarms = false;
};

// One port's scan, before it is printed.
struct NetworkScan {
    int16_t portType = 0;
    int16_t portNum = 0;
    std::string where;   // "adapter type 5 port 0", "adapter type 5 on /dev/ttyAMA0"
    std::string device;  // the device given in place of a port number, else ""
    int exit = kScanNoChips;
    std::string failure;  // why the port could not be scanned; "" when it was
    std::vector<tmex::client::ChipReading> chips;  // in the listing's order
    // With ScanSettings::alarms: each listed chip's thresholds, where its
    // scratchpad could be read for them.
    std::map<tmex::Rom, tmex::client::ThermometerSettings> thresholds;
};

// Scans one port; errors that stop it are said on `err` and kept in the
// result's `failure`.
NetworkScan scanPort(int16_t portType, int16_t portNum, const std::string &where,
                     const ScanSettings &settings, std::FILE *err);

// The listing of one scan, and the JSON document of any number.
void printListing(const NetworkScan &scan, const ScanSettings &settings, std::FILE *out);
void printJson(const std::vector<NetworkScan> &scans, const ScanSettings &settings, std::FILE *out);

// scanPort then the listing (or JSON) on `out`. Returns the exit status.
int scanNetwork(int16_t portType, int16_t portNum, const std::string &where, std::FILE *out,
                std::FILE *err, const ScanSettings &settings = {});

// Every port of an adapter type that lists its ports (its listPorts row):
// a heading line each and then its chips as scanNetwork lists them (in
// JSON, one network each), the worst of their statuses; 2 when the ports
// cannot be listed or there are none. Ports that may not be 1-Wire lines
// (serial devices) are listed, not opened (in JSON, as "ports" beside no
// networks), and the status is 1.
int scanEveryPort(const tmex::AdapterType &type, std::FILE *out, std::FILE *err,
                  const ScanSettings &settings = {});

#endif
