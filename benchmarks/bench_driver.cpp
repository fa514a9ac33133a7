// Times the program's reading, call for call, on simulated networks of 1, 10
// and 100 DS18B20s. The conversion wait is left out: a hand-moved clock
// jumps over it, so the figures are the driver's own cost.
//
// Usage: qvr264-bench-driver [seconds per network size, default 0.5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cmdline/command_line.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/families.h"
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
        tmex::Rom rom{tmex::ds18x20::kFamilyDs18b20};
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

}  // namespace

const cmdline::Manners kManners{
    "qvr264-bench-driver",
    "usage: qvr264-bench-driver [seconds per network size]\n"
    "Times one reading's driver calls on simulated networks of 1, 10 and 100\n"
    "DS18B20s, the conversion wait left out (default 0.5 s per size).\n"
    "  --help, --version   show this, or the version, and exit\n"};

int main(int argc, char **argv)
{
    if (std::optional<int> exit = cmdline::answerOrRefuseBeyondOneArgument(kManners, argc, argv))
        return *exit;
    char *end = nullptr;
    const double seconds = argc > 1 ? std::strtod(argv[1], &end) : 0.5;
    if ((argc > 1 && *end) || !(seconds > 0 && seconds <= 600))
        return cmdline::usageError(
            kManners, std::string("seconds are above 0 and at most 600, not ") + argv[1]);
    std::printf("One reading's driver calls on the simulated network (conversion wait left out)\n");
    std::printf("%6s %10s %16s %16s\n", "chips", "readings", "us per reading", "us per chip");
    for (int chips : {1, 10, 100}) {
        auto clock = std::make_shared<tmex::sim::ManualClock>();
        tmex::Rom target{};
        const int16_t port = int16_t(1000 + chips);
        tmex::sim::setPortNetwork(port, networkOfSize(chips, target, clock));
        tmex::client::Session session(port, kPortTypeSimulated);
        if (!session.started() || session.setup() != kSetupOk)
            return 2;
        // The program's reading; the wait moves the hand-driven clock.
        tmex::client::ReadOptions options;
        options.wait = [&clock](std::chrono::milliseconds wait) { clock->advance(wait); };

        long count = 0;
        const auto start = Clock::now();
        const auto until = start + std::chrono::duration<double>(seconds);
        Clock::time_point now;
        do {
            for (int i = 0; i < 16; ++i, ++count) {
                const tmex::client::ThermometerReading reading =
                    tmex::client::readThermometer(session, target, options);
                if (reading.outcome != tmex::client::ReadOutcome::Good) {
                    std::fprintf(stderr,
                                 "qvr264-bench-driver: a reading failed with %d chips: %s\n", chips,
                                 tmex::client::describe(reading).c_str());
                    return 2;
                }
            }
            now = Clock::now();
        } while (now < until);
        const double us =
            std::chrono::duration<double, std::micro>(now - start).count() / double(count);
        std::printf("%6d %10ld %16.2f %16.3f\n", chips, count, us, us / chips);
        session.end();
        tmex::sim::setPortNetwork(port, nullptr);
    }
    return 0;
}
