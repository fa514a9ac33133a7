// qvr264-scan [adapter type [port number | device path]]  (default: 99 99)
//
// Lists every chip that answers Search ROM, one a line in the chip ID box's
// form, with its family name, and for a thermometer one temperature read
// with its scratchpad CRC checked; beneath it the names the Linux kernel and
// OWFS give the chip. Exit status: 0 chips found, 1 none, 2 an error (said
// on standard error).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "onewire/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/session_reasons.h"
#include "tmexdriver/session_search.h"
#include "tmexdriver/transport/port_paths.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

const cmdline::Manners kManners{
    "qvr264-scan",
    "usage: qvr264-scan [adapter type [port number | device path]]\n"
    "Lists the chips on a 1-Wire network: each chip's ID as the program's chip ID box\n"
    "takes it, its family, a temperature for a thermometer, and the names the Linux\n"
    "kernel's w1 drivers and OWFS give it.\n"
    "\n"
    "  adapter types: 5 DS2480B serial adapter, 99 simulated network (ports 96 to 99)\n"
    "  default: 99 99, the simulated demo network\n"
    "  a device path (/dev/serial/by-id/...) instead of a port number opens that device\n"
    "  --help      show this and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 chips found, 1 none, 2 an error.\n"};

// The port number a device path given on the command line is opened under;
// no fixed mapping uses it.
constexpr int16_t kDevicePathPort = 32767;

const char *familyName(uint8_t family)
{
    if (const tmex::ds18x20::FamilyInfo *thermometer = tmex::ds18x20::findFamily(family))
        return thermometer->name;
    switch (family) {
    case 0x01: return "DS2401 serial number";
    case 0x09: return "DS2502 EPROM";
    default: return "unknown family";
    }
}

bool parseNumber(const char *text, int16_t &value)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < -32768 || v > 32767)
        return false;
    value = int16_t(v);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(kManners, argc, argv))
        return *exit;
    for (int i = 1; i < argc; ++i)
        if (cmdline::looksLikeOption(argv[i]))
            return cmdline::rejectArgument(kManners, argv[i]);
    int16_t portType = kPortTypeSimulated, portNum = 99;
    if (argc > 3)
        return cmdline::rejectArgument(kManners, argv[3]);
    if (argc > 1 && !parseNumber(argv[1], portType))
        return cmdline::usageError(kManners, std::string("not an adapter type: ") + argv[1]);
    std::string device;
    if (argc > 2 && argv[2][0] == '/') {
        if (portType == kPortTypeSimulated)
            return cmdline::usageError(kManners, "the simulated network has port numbers 96 to 99, no devices");
        device = argv[2];
        portNum = kDevicePathPort;
        tmex::transport::setPortDevicePath(portNum, device);
    } else if (argc > 2 && !parseNumber(argv[2], portNum)) {
        return cmdline::usageError(kManners, std::string("not a port number or device path: ") + argv[2]);
    }
    const std::string where = device.empty() ? "port type " + std::to_string(portType) + " port "
                                                   + std::to_string(portNum)
                                             : "port type " + std::to_string(portType) + " on " + device;
    tmex::client::Session s(portNum, portType);
    if (!s.started())
        return 2;  // the driver has said why on standard error
    const int16_t setup = s.setup();
    if (setup != kSetupOk) {
        cmdline::complain(kManners, where + ": " + tmex::setupFailureReason());
        return 2;
    }

    std::vector<tmex::Rom> roms;
    tmex::Rom rom{};
    int16_t r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom);
    for (; r == 1 && roms.size() < 1000; r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
        roms.push_back(rom);
    int status = roms.empty() ? 1 : 0;
    if (r < 0) {
        cmdline::complain(kManners, "the search failed (driver result " + std::to_string(r) + ")");
        status = 2;
    }
    // A parasite-powered chip converts on the strong pull-up; a powered one
    // does not need it, so an adapter without one still reads it.
    tmex::client::ReadOptions options;
    options.pullupRequired = false;
    for (const tmex::Rom &found : roms) {
        std::string line = tmex::sim::chipIdFromRom(found) + "  " + familyName(found[0]);
        if (tmex::ds18x20::isThermometerFamily(found[0])) {
            const tmex::client::ThermometerReading reading = tmex::client::readThermometer(s, found, options);
            if (reading.outcome != tmex::client::ReadOutcome::Good)
                status = 2;
            line += ": " + tmex::client::describe(reading);
        }
        std::printf("%s\n    Linux w1: %s, OWFS: %s\n", line.c_str(), tmex::linuxW1Name(found).c_str(),
                    tmex::owfsName(found).c_str());
    }
    if (roms.empty() && status == 1)
        std::printf("no chips found on %s\n", where.c_str());
    return status;
}
