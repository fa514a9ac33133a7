// The logger benches' simulated thermometers: chip n's ROM, and a network
// of that many, each a sixteenth of a degree above the one before.
#ifndef BENCHMARKS_BENCH_LOG_CHIPS_H
#define BENCHMARKS_BENCH_LOG_CHIPS_H

#include <memory>

#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/sim/sim_link.h"

namespace benchlog {

inline tmex::Rom chipRom(int n)
{
    tmex::Rom r{0x28, uint8_t(n), uint8_t(n >> 8), 0x3C, 0x5A, 0x07, 0, 0};
    r[7] = tmex::crc8(r.data(), 7);
    return r;
}

inline std::shared_ptr<tmex::sim::Network> thermometers(int chips)
{
    auto net = std::make_shared<tmex::sim::Network>();
    for (int c = 0; c < chips; ++c)
        net->add(std::make_shared<tmex::sim::Thermometer>(
            chipRom(c), tmex::sim::Thermometer::Power::External, 21.0 + c * 0.0625));
    return net;
}

}  // namespace benchlog

#endif
