// qvr264-scan [--json] [--names FILE] [adapter type [port number | device path]]
// (default: 99 99)
//
// Lists every chip that answers Search ROM, those the program's window can
// read first, each in the chip ID box's form with its family and name, and
// for a thermometer its temperature (all converted at once); beneath it the
// names the Linux kernel, OWFS and digitemp give the chip. An adapter type
// without a port number reads the ports its row in the adapter table lists
// (every kernel 1-Wire master, each with its chips), or its default port.
// Exit status: 0 chips found, 1 none, 2 an error, 3 a shorted line.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "build_tools/adapter_texts/adapter_texts.h"
#include "cmdline/command_line.h"
#include "commands/scan/scan_network.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/core/adapter_types.h"

namespace {

cmdline::Manners manners()
{
    return {"qvr264-scan",
            "usage: qvr264-scan [--json] [--alarms] [--names FILE] [adapter type [port number | device\n"
            "       path]]\n"
            "Lists the chips on a 1-Wire network: each chip's ID as the program's chip ID box\n"
            "takes it, its family, its name, a temperature for a thermometer (every thermometer\n"
            "converts at once), and the names the Linux kernel's w1 drivers, OWFS and digitemp\n"
            "give it. Chips marked * are the ones the program's window can read (family 28);\n"
            "they come first.\n"
            "\n"
            "  default: 99 99, the simulated demo network\n"
            "  --json        print the chips as one JSON document: every ID form, family, name,\n"
            "                temperature and status of each\n"
            "  --alarms      only the thermometers whose temperature is outside their alarm\n"
            "                thresholds (an Alarm Search after the conversion), with the\n"
            "                thresholds; qvr264-chip --alarms sets them\n"
            "  --names FILE  the chips' names: one chip a line, its ID then its name; # starts\n"
            "                a comment line. The ID as the chip ID box writes it\n"
            "                (8300.0007.5A3C.2128), or the kernel's (28-0000075a3c21), OWFS's\n"
            "                (28.213C5A070000) or digitemp's (28213C5A07000083) name for it\n"
            "  --help      show this and exit\n"
            "  --version   show the version and exit\n"
            "\n"
            "Adapter types:\n"
                + adapter_texts::helpList(2, 80, true)
                + "\n"
                  "Exit status: 0 chips found, 1 none, 2 an error, 3 the 1-Wire line is shorted.\n"};
}

bool parseNumber(const char *text, int16_t &value)
{
    const std::optional<long> number = cmdline::wholeNumber(text, -32768, 32767);
    if (number)
        value = int16_t(*number);
    return number.has_value();
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners kManners = manners();
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(kManners, argc, argv))
        return *exit;
    ScanSettings settings;
    std::vector<char *> positional{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            settings.json = true;
        } else if (arg == "--alarms") {
            settings.alarms = true;
        } else if (arg == "--names" || arg.rfind("--names=", 0) == 0) {
            std::string file = arg.size() > 7 ? arg.substr(8) : std::string();
            if (arg == "--names") {
                if (i + 1 >= argc)
                    return cmdline::usageError(kManners, "--names needs a file");
                file = argv[++i];
            }
            std::string why;
            if (!chipnames::readNamesFile(file, settings.names, why))
                return cmdline::usageError(kManners, "--names: " + why);
        } else if (cmdline::looksLikeOption(arg)) {
            return cmdline::rejectArgument(kManners, arg);
        } else {
            positional.push_back(argv[i]);
        }
    }
    argc = int(positional.size());
    argv = positional.data();
    int16_t portType = kPortTypeSimulated;
    if (argc > 3)
        return cmdline::rejectArgument(kManners, argv[3]);
    if (argc > 1 && !parseNumber(argv[1], portType))
        return cmdline::usageError(kManners, std::string("not an adapter type: ") + argv[1]);
    const std::string typeWhere = "adapter type " + std::to_string(portType);
    const tmex::AdapterType *type = tmex::findAdapterType(portType);
    if (!type)  // the driver says which types there are
        return scanNetwork(portType, 0, typeWhere, stdout, stderr, settings);
    if (argc == 3 && argv[2][0] == '/') {
        if (!type->takesDevicePaths)
            return cmdline::usageError(
                kManners, std::string("adapter type ") + argv[1] + " (" + type->name
                              + ") takes port numbers, no devices: " + type->portNumbers);
        tmex::setPortDevice(cmdline::kDevicePathPort, argv[2]);
        settings.device = argv[2];
        return scanNetwork(portType, cmdline::kDevicePathPort, typeWhere + " on " + argv[2], stdout,
                           stderr, settings);
    }
    int16_t portNum = type->defaultPort;
    if (argc == 3 && !parseNumber(argv[2], portNum))
        return cmdline::usageError(kManners,
                                   std::string("not a port number or device path: ") + argv[2]);
    if (argc == 2 && type->listPorts)
        return scanEveryPort(*type, stdout, stderr, settings);
    return scanNetwork(portType, portNum, typeWhere + " port " + std::to_string(portNum), stdout,
                       stderr, settings);
}
