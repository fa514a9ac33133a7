// An emulated DS2480B on its own pseudo-terminal, reachable as a port
// number of adapter type 5, for the tests that go through the serial path.
#ifndef TESTS_SUPPORT_DS2480B_EMULATED_ADAPTER_H
#define TESTS_SUPPORT_DS2480B_EMULATED_ADAPTER_H

#include <memory>

#include <QTemporaryDir>
#include <QtTest>

#include "emulators/ds2480b/pty_emulator.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/sim/sim_network.h"
#include "tmexdriver/transport/port_paths.h"

struct EmulatedAdapter {
    std::shared_ptr<tmex::sim::Network> network;
    std::unique_ptr<ds2480b_emulator::PtyEmulator> emulator;
    QTemporaryDir dir;
    int16_t port;

    // `link`: reach the terminal through a symbolic link that survives
    // unplug and replug, as a /dev/ttyUSB name does.
    EmulatedAdapter(std::shared_ptr<tmex::sim::Network> net, int16_t portNum = 42,
                    bool link = false, bool realTiming = false)
        : network(std::move(net)), port(portNum)
    {
        ds2480b_emulator::PtyEmulator::Options options;
        options.realTiming = realTiming;
        if (link)
            options.linkPath = dir.filePath("ttyEMU").toStdString();
        emulator = std::make_unique<ds2480b_emulator::PtyEmulator>(network, options);
        std::string whyNot;
        if (!emulator->start(whyNot))
            qFatal("cannot start the emulator: %s", whyNot.c_str());
        tmex::transport::setPortDevicePath(port, emulator->path());
    }
    ~EmulatedAdapter()
    {
        emulator->stop();
        tmex::transport::setPortDevicePath(port, "");
    }
};

inline std::shared_ptr<tmex::sim::Thermometer> addThermometer(
    tmex::sim::Network &network, const char *chipId, double celsius,
    tmex::sim::Thermometer::Power power = tmex::sim::Thermometer::Power::External)
{
    tmex::Rom rom{};
    tmex::romFromChipId(chipId, rom);
    auto chip = std::make_shared<tmex::sim::Thermometer>(rom, power, celsius);
    network.add(chip);
    return chip;
}

#endif
