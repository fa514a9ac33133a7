// qvr264-scan [adapter type [port number | device path]]  (default: 99 99)
//
// Lists every chip that answers Search ROM, one a line in the chip ID box's
// form, with its family name, and for a thermometer one temperature read
// with its scratchpad CRC checked; beneath it the names the Linux kernel and
// OWFS give the chip. An adapter type without a port number reads the ports
// its row in the adapter table lists (every kernel 1-Wire master, each with
// its chips), or its default port. Exit status: 0 chips found,
// 1 none, 2 an error (said on standard error).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmdline/command_line.h"
#include "tmexdriver/adapter_types.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/port_devices.h"
#include "tools/adapter_texts/adapter_texts.h"
#include "tools/scan/scan_network.h"

namespace {

cmdline::Manners manners()
{
    return {"qvr264-scan",
            "usage: qvr264-scan [adapter type [port number | device path]]\n"
            "Lists the chips on a 1-Wire network: each chip's ID as the program's chip ID box\n"
            "takes it, its family, a temperature for a thermometer, and the names the Linux\n"
            "kernel's w1 drivers and OWFS give it.\n"
            "\n"
            "  default: 99 99, the simulated demo network\n"
            "  --help      show this and exit\n"
            "  --version   show the version and exit\n"
            "\n"
            "Adapter types:\n"
                + adapter_texts::helpList(2, 80, true)
                + "\n"
                  "Exit status: 0 chips found, 1 none, 2 an error.\n"};
}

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
    const cmdline::Manners kManners = manners();
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(kManners, argc, argv))
        return *exit;
    for (int i = 1; i < argc; ++i)
        if (cmdline::looksLikeOption(argv[i]))
            return cmdline::rejectArgument(kManners, argv[i]);
    int16_t portType = kPortTypeSimulated;
    if (argc > 3)
        return cmdline::rejectArgument(kManners, argv[3]);
    if (argc > 1 && !parseNumber(argv[1], portType))
        return cmdline::usageError(kManners, std::string("not an adapter type: ") + argv[1]);
    const tmex::AdapterType *type = tmex::findAdapterType(portType);
    if (!type) {
        // The driver says which types there are.
        return scanNetwork(portType, 0, "port type " + std::to_string(portType), stdout, stderr);
    }
    const std::string typeWhere = "port type " + std::to_string(portType);
    if (argc == 3 && argv[2][0] == '/') {
        if (!type->takesDevicePaths)
            return cmdline::usageError(kManners, std::string("adapter type ") + argv[1] + " (" + type->name
                                                     + ") takes port numbers, no devices: "
                                                     + type->portNumbers);
        tmex::setPortDevice(kDevicePathPort, argv[2]);
        return scanNetwork(portType, kDevicePathPort, typeWhere + " on " + argv[2], stdout, stderr);
    }
    int16_t portNum = type->defaultPort;
    if (argc == 3 && !parseNumber(argv[2], portNum))
        return cmdline::usageError(kManners, std::string("not a port number or device path: ") + argv[2]);
    if (argc == 2 && type->listPorts)
        return scanEveryPort(*type, stdout, stderr);
    return scanNetwork(portType, portNum, typeWhere + " port " + std::to_string(portNum), stdout, stderr);
}
