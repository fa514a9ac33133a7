// The simulated network behind an emulated adapter, from command-line
// words, shared by the emulator and the benchmark.
#ifndef EMULATORS_NETWORK_OPTIONS_NETWORK_OPTIONS_H
#define EMULATORS_NETWORK_OPTIONS_NETWORK_OPTIONS_H

#include <memory>
#include <string>

#include "tmexdriver/sim/sim_network.h"

namespace ds2480b_emulator {

// "ID[:CELSIUS[:parasite]]", e.g. "8300.0007.5A3C.2128:25.0625": adds that
// thermometer to `network`. False, with `whyNot` set, for a bad word.
bool addThermometer(tmex::sim::Network &network, const std::string &word, std::string &whyNot);

}  // namespace ds2480b_emulator

#endif
