#include "tools/scan/scan_network.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/kernel_w1/kernel_w1_link.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/api/tmex_extensions.h"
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

}  // namespace

int scanNetwork(int16_t portType, int16_t portNum, const std::string &where, std::FILE *out,
                std::FILE *err)
{
    tmex::client::Session s(portNum, portType);
    if (!s.started())
        return 2;  // the driver has said why on standard error
    const int16_t setup = s.setup();
    if (setup != kSetupOk) {
        std::fprintf(err, "qvr264-scan: %s: %s\n", where.c_str(), tmex::setupFailureReason().c_str());
        return 2;
    }

    std::vector<tmex::Rom> roms;
    tmex::Rom rom{};
    int16_t r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom);
    for (; r == 1 && roms.size() < 1000; r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
        roms.push_back(rom);
    int status = roms.empty() ? 1 : 0;
    if (r < 0) {
        std::fprintf(err, "qvr264-scan: the search failed (driver result %d)\n", r);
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
        std::fprintf(out, "%s\n    Linux w1: %s, OWFS: %s\n", line.c_str(), tmex::linuxW1Name(found).c_str(),
                     tmex::owfsName(found).c_str());
    }
    if (roms.empty() && status == 1)
        std::fprintf(out, "no chips found on %s\n", where.c_str());
    return status;
}

int scanKernelMasters(std::FILE *out, std::FILE *err)
{
    std::vector<uint32_t> masters;
    std::string why;
    if (!tmex::kernel_w1::listKernelMasters(masters, why)) {
        std::fprintf(err, "qvr264-scan: %s\n", why.c_str());
        return 2;
    }
    if (masters.empty()) {
        std::fprintf(err, "qvr264-scan: the kernel has no 1-Wire master (see the README's "
                          "section on adapter type 20)\n");
        return 2;
    }
    int status = 0;
    for (uint32_t id : masters) {
        std::fprintf(out, "w1_bus_master%u (adapter type 20, port %u):\n", id, id);
        status = std::max(status, scanNetwork(kPortTypeKernelW1, int16_t(id),
                                              "port type 20 port " + std::to_string(id), out, err));
    }
    return status;
}
