// qvr264-scan [adapter type [port number]]  (default: 99 99, the demo)
//
// Lists every chip that answers Search ROM, one a line in the chip ID box's
// form, with its family name, and for a thermometer one temperature read
// with its scratchpad CRC checked. Adapter type 20 without a port number
// lists every kernel 1-Wire master, each with its chips. Exit status: 0
// chips found, 1 none, 2 an error (said on standard error).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "onewire/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/kernel_w1/kernel_w1_link.h"
#include "tmexdriver/session_search.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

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

// Lists the chips on one port: 0 chips found, 1 none, 2 an error.
int scanPort(int16_t portType, int16_t portNum)
{
    tmex::client::Session s(portNum, portType);
    if (!s.started())
        return 2;  // the driver has said why on standard error
    const int16_t setup = s.setup();
    if (setup != kSetupOk) {
        std::fprintf(stderr, "qvr264-scan: port type %d port %d: %s\n", portType, portNum,
                     setup == kSetupShorted  ? "the 1-Wire line is shorted"
                     : setup == kSetupNoAdapter ? "no adapter answered"
                                                : ("set-up failed with driver result "
                                                   + std::to_string(setup)).c_str());
        return 2;
    }

    std::vector<tmex::Rom> roms;
    tmex::Rom rom{};
    int16_t r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom);
    for (; r == 1 && roms.size() < 1000; r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
        roms.push_back(rom);
    int status = roms.empty() ? 1 : 0;
    if (r < 0) {
        std::fprintf(stderr, "qvr264-scan: the search failed (driver result %d)\n", r);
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
        std::printf("%s\n", line.c_str());
    }
    if (roms.empty() && status == 1)
        std::printf("no chips found on port type %d port %d\n", portType, portNum);
    return status;
}

// Every kernel 1-Wire master with its chips: the worst of their results.
int scanKernelMasters()
{
    std::vector<uint32_t> masters;
    std::string why;
    if (!tmex::kernel_w1::listKernelMasters(masters, why)) {
        std::fprintf(stderr, "qvr264-scan: %s\n", why.c_str());
        return 2;
    }
    if (masters.empty()) {
        std::fprintf(stderr, "qvr264-scan: the kernel has no 1-Wire master (see the README's "
                             "section on adapter type 20)\n");
        return 2;
    }
    int status = 0;
    for (uint32_t id : masters) {
        std::printf("w1_bus_master%u (adapter type 20, port %u):\n", id, id);
        std::fflush(stdout);
        status = std::max(status, scanPort(kPortTypeKernelW1, int16_t(id)));
    }
    return status;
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
        return scanKernelMasters();
    return scanPort(portType, portNum);
}
