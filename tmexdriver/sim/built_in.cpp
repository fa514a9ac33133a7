// The built-in networks of adapter type 99.
#include <cmath>

#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/sim/sim_network.h"

namespace tmex::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The demo thermometer wanders smoothly between 19 and 25 °C with a period
// of five minutes, so repeated readings visibly move.
double demoTemperature(std::chrono::nanoseconds t)
{
    const double seconds = std::chrono::duration<double>(t).count();
    return 22.0 + 3.0 * std::sin(2 * kPi * seconds / 300.0);
}

std::shared_ptr<Thermometer> thermometer(const char *chipId, Thermometer::Power power,
                                         double celsius)
{
    Rom rom{};
    romFromChipId(chipId, rom);
    return std::make_shared<Thermometer>(rom, power, celsius);
}

}  // namespace

std::shared_ptr<Network> makeBuiltInNetwork(int16_t portNum, std::shared_ptr<Clock> clock)
{
    using Power = Thermometer::Power;
    auto network = std::make_shared<Network>(std::move(clock));
    switch (portNum) {
    case 99: {
        auto b20 = thermometer("8300.0007.5A3C.2128", Power::External, 22.0);
        b20->setTemperatureFunction(demoTemperature);
        network->add(b20);
        network->add(thermometer("0F00.0802.A1B7.E410", Power::External, 22.5));
        break;
    }
    case 98: break;
    case 97: network->setShorted(true); break;
    case 96: network->add(thermometer("A600.000A.1B2C.3D28", Power::Parasite, 21.0)); break;
    default: return nullptr;
    }
    return network;
}

}  // namespace tmex::sim
