// qvr264-scan [adapter type [port number]]  (default: 99 99, the demo)
//
// Lists every chip that answers Search ROM, one a line in the chip ID box's
// form, with its family name, and for a thermometer one temperature read
// with its scratchpad CRC checked. Adapter type 20 without a port number
// lists every kernel 1-Wire master, each with its chips. Exit status: 0
// chips found, 1 none, 2 an error (said on standard error).
#include <cstdio>
#include <cstdlib>

#include "onewire/IBTMEXPW.h"
#include "tools/scan/scan_network.h"

namespace {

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
    int16_t portType = kPortTypeSimulated, portNum = 99;
    if (argc > 3 || (argc > 1 && !parseNumber(argv[1], portType))
        || (argc > 2 && !parseNumber(argv[2], portNum))) {
        std::fprintf(stderr,
                     "usage: qvr264-scan [adapter type [port number]]\n"
                     "  adapter types: 5 DS2480B serial adapter, 20 Linux kernel 1-Wire master\n"
                     "  (port N is w1_bus_masterN, 0 the only one, none every master),\n"
                     "  99 simulated network (ports 96 to 99)\n"
                     "  default: 99 99, the simulated demo network\n");
        return 2;
    }
    if (portType == kPortTypeKernelW1 && argc == 2)
        return scanKernelMasters(stdout, stderr);
    return scanNetwork(portType, portNum, stdout, stderr);
}
