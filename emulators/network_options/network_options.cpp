#include "emulators/network_options/network_options.h"

#include <cstdlib>

#include "tmexdriver/network/rom_names.h"

namespace ds2480b_emulator {

bool addThermometer(tmex::sim::Network &network, const std::string &word, std::string &whyNot)
{
    const size_t colon = word.find(':');
    tmex::Rom rom{};
    if (!tmex::romFromChipId(word.substr(0, colon), rom)) {
        whyNot = "not a chip ID (16 hexadecimal digits, dots allowed): " + word.substr(0, colon);
        return false;
    }
    double celsius = 22.0;
    auto power = tmex::sim::Thermometer::Power::External;
    if (colon != std::string::npos) {
        const std::string rest = word.substr(colon + 1);
        const size_t colon2 = rest.find(':');
        const std::string number = rest.substr(0, colon2);
        char *end = nullptr;
        celsius = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0' || celsius < -55 || celsius > 125) {
            whyNot = "not a temperature from -55 to 125: " + number;
            return false;
        }
        if (colon2 != std::string::npos) {
            if (rest.substr(colon2 + 1) != "parasite") {
                whyNot = "the power word can only be \"parasite\": " + rest.substr(colon2 + 1);
                return false;
            }
            power = tmex::sim::Thermometer::Power::Parasite;
        }
    }
    network.add(std::make_shared<tmex::sim::Thermometer>(rom, power, celsius));
    return true;
}

}  // namespace ds2480b_emulator
