// Times the program's reading, call for call, on simulated networks of 1, 10
// and 100 DS18B20s. The conversion wait is left out: a hand-moved clock
// jumps over it, so the figures are the driver's own cost.
//
// Usage: qvr264-bench-driver [seconds per network size, default 0.5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "onewire/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/sim/sim_link.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<tmex::sim::Network> networkOfSize(int chips, tmex::Rom &target,
                                                  std::shared_ptr<tmex::sim::ManualClock> clock)
{
    auto network = std::make_shared<tmex::sim::Network>(clock);
    uint32_t seed = 2024;
    for (int n = 0; n < chips; ++n) {
        tmex::Rom rom{0x28};
        for (int i = 1; i < 7; ++i) {
            seed = seed * 1664525u + 1013904223u;
            rom[i] = uint8_t(seed >> 24);
        }
        rom[7] = tmex::crc8(rom.data(), 7);
        network->add(std::make_shared<tmex::sim::Thermometer>(
            rom, tmex::sim::Thermometer::Power::External, 20.0 + n * 0.0625));
        if (n == chips / 2)
            target = rom;  // one from the middle of the search order's range
    }
    return network;
}

// The program's sequence: TMRom, TMStrongAccess, $44, pull-up on, (wait),
// pull-up off, TMRom, TMAccess, $BE, nine $FF. False if a call failed.
bool reading(int32_t h, std::vector<char> &buffer, int16_t *words, tmex::sim::ManualClock &clock)
{
    bool ok = TMRom(h, buffer.data(), words) == 1;
    ok = ok && TMStrongAccess(h, buffer.data()) == 1;
    ok = ok && TMTouchByte(h, 0x44) >= 0;
    ok = ok && TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate) == 1;
    clock.advance(std::chrono::seconds(1));
    ok = ok && TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate) == 0;
    ok = ok && TMRom(h, buffer.data(), words) == 1;
    ok = ok && TMAccess(h, buffer.data()) == 1;
    ok = ok && TMTouchByte(h, 0xBE) >= 0;
    uint8_t pad[9];
    for (int i = 0; ok && i < 9; ++i) {
        const int16_t b = TMTouchByte(h, 0xFF);
        ok = b >= 0;
        pad[i] = uint8_t(b);
    }
    return ok && tmex::crc8(pad, 9) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: qvr264-bench-driver [seconds per network size]\n");
        return 2;
    }
    std::printf("One reading's driver calls on the simulated network (conversion wait left out)\n");
    std::printf("%6s %10s %16s %16s\n", "chips", "readings", "us per reading", "us per chip");
    for (int chips : {1, 10, 100}) {
        auto clock = std::make_shared<tmex::sim::ManualClock>();
        tmex::Rom target{};
        const int16_t port = int16_t(1000 + chips);
        tmex::sim::setPortNetwork(port, networkOfSize(chips, target, clock));
        const int32_t h = TMExtendedStartSession(port, kPortTypeSimulated, nullptr);
        if (h <= 0 || TMSetup(h) != kSetupOk)
            return 2;
        std::vector<char> buffer(kTmexStateBufferSize);
        int16_t words[10] = {};
        for (int i = 0; i < 8; ++i)
            words[i] = target[i];

        long count = 0;
        const auto start = Clock::now();
        const auto until = start + std::chrono::duration<double>(seconds);
        Clock::time_point now;
        do {
            for (int i = 0; i < 16; ++i, ++count) {
                if (!reading(h, buffer, words, *clock)) {
                    std::fprintf(stderr, "qvr264-bench-driver: a reading failed with %d chips\n", chips);
                    return 2;
                }
            }
            now = Clock::now();
        } while (now < until);
        const double us = std::chrono::duration<double, std::micro>(now - start).count() / double(count);
        std::printf("%6d %10ld %16.2f %16.3f\n", chips, count, us, us / chips);
        TMEndSession(h);
        tmex::sim::setPortNetwork(port, nullptr);
    }
    return 0;
}
