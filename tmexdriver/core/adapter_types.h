// The adapter table: which back end opens the link of each adapter type, and
// how each type describes itself to a user (its name, its port numbers, how
// its ports are found). It sits above the back ends, beside the session code
// that uses it, so a back end knows nothing of the others and of the table.
// The help texts, the man pages and the package description are written
// from these rows at build time (build_tools/adapter_texts).
#ifndef TMEXDRIVER_CORE_ADAPTER_TYPES_H
#define TMEXDRIVER_CORE_ADAPTER_TYPES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tmexdriver/link/link.h"

namespace tmex {

// A port of an adapter type that is there now.
struct ListedPort {
    int16_t portNum;
    std::string name;  // what the system calls it: "w1_bus_master1", "/dev/ttyUSB0"
};

// The ports of a type that are there now. False with `why` when that cannot
// be learnt; true with no ports when there are none.
using PortLister = bool (*)(std::vector<ListedPort> &ports, std::string &why);

struct AdapterType {
    int16_t portType;
    const char *name;         // "DS2480B serial adapter"
    const char *hardware;     // what is built on it, "" for none
    const char *portNumbers;  // which port numbers the type has, as a phrase
    bool takesDevicePaths;    // a device path may stand for a port number
    int16_t defaultPort;      // the port a scan without a port number reads
    // The ports there are now; nullptr for a type whose ports are fixed.
    PortLister listPorts;
    // Whether a listed port is known to be a 1-Wire line, so a scan may open
    // each one; a serial device may be a modem or a console, so it is listed
    // for the user to choose, never written to unasked.
    bool listedPortsAreLines;
    const char *noPortsHint;  // said when the lister finds none
    LinkOpener open;
};

// The adapter types compiled into the driver, one row each (adapter_types.cpp).
const AdapterType *findAdapterType(int16_t portType);
// All of them, for messages that list what there is.
const AdapterType *adapterTypesBegin();
const AdapterType *adapterTypesEnd();

}  // namespace tmex

#endif
