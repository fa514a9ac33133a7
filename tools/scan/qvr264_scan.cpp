// qvr264-scan [adapter type [port number | device path]]  (default: 99 99)
//
// Lists every chip that answers Search ROM, one a line in the chip ID box's
// form, with its family name, and for a thermometer one temperature read
// with its scratchpad CRC checked; beneath it the names the Linux kernel and
// OWFS give the chip. Adapter type 20 without a port number lists every
// kernel 1-Wire master, each with its chips. Exit status: 0 chips found,
// 1 none, 2 an error (said on standard error).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmdline/command_line.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tools/scan/scan_network.h"

namespace {

const cmdline::Manners kManners{
    "qvr264-scan",
    "usage: qvr264-scan [adapter type [port number | device path]]\n"
    "Lists the chips on a 1-Wire network: each chip's ID as the program's chip ID box\n"
    "takes it, its family, a temperature for a thermometer, and the names the Linux\n"
    "kernel's w1 drivers and OWFS give it.\n"
    "\n"
    "  adapter types: 5 DS2480B serial adapter, 20 Linux kernel 1-Wire master\n"
    "  (port N is w1_bus_masterN, 0 the only one, none every master),\n"
    "  99 simulated network (ports 96 to 99)\n"
    "  default: 99 99, the simulated demo network\n"
    "  a device path (/dev/serial/by-id/...) instead of a port number opens that device\n"
    "  --help      show this and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 chips found, 1 none, 2 an error.\n"};

// The port number a device path given on the command line is opened under;
// no fixed mapping uses it.
constexpr int16_t kDevicePathPort = 32767;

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
    std::string where = "port type " + std::to_string(portType) + " port ";
    if (argc > 2 && argv[2][0] == '/') {
        if (portType == kPortTypeSimulated)
            return cmdline::usageError(kManners, "the simulated network has port numbers 96 to 99, no devices");
        portNum = kDevicePathPort;
        tmex::setPortDevice(portNum, argv[2]);
        where = "port type " + std::to_string(portType) + " on " + argv[2];
    } else if (argc > 2 && !parseNumber(argv[2], portNum)) {
        return cmdline::usageError(kManners, std::string("not a port number or device path: ") + argv[2]);
    } else {
        where += std::to_string(portNum);
    }
    if (portType == kPortTypeKernelW1 && argc == 2)
        return scanKernelMasters(stdout, stderr);
    return scanNetwork(portType, portNum, where, stdout, stderr);
}
