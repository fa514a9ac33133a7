// Small builders for the driver tests: chips, networks, a session on a
// test network, and the thermometer exchanges a master performs.
#ifndef TESTS_SUPPORT_DRIVER_DRIVER_TEST_HELPERS_H
#define TESTS_SUPPORT_DRIVER_DRIVER_TEST_HELPERS_H

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVector>

#include "tests/support/captured_stderr.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/link.h"
#include "tmexdriver/seam/fault_seam.h"
#include "tmexdriver/sim/sim_network.h"

namespace drivertest {

using tmex::Rom;
using tmex::sim::Thermometer;
using Power = Thermometer::Power;

// The ROM of a chip ID text ("8300.0007.5A3C.2128"); fails the test on a bad text.
Rom rom(const QString &chipId);

std::shared_ptr<Thermometer> thermometer(const QString &chipId, Power power = Power::External,
                                         double celsius = 20.0);

// A network with one externally powered DS18B20 at 20 °C per chip ID.
std::shared_ptr<tmex::sim::Network> networkOf(const QStringList &chipIds,
                                              std::shared_ptr<tmex::sim::Clock> clock = {});

// `count` different ROMs of family 28h with valid CRCs, the same on every run.
std::vector<Rom> generatedRoms(int count);

// How many whole commands (tmex::sessionCommand) among `calls` sent
// `command`; with `pullup` given, only those with the pull-up asked so, or not.
int commandsSent(const std::vector<tmex::seam::CallRecord> &calls, uint8_t command,
                 std::optional<bool> pullup = std::nullopt);

// A session on adapter type 99 whose port `portNum` holds `network`, ended
// when it goes out of scope (a test may end it earlier itself).
struct TestSession {
    explicit TestSession(std::shared_ptr<tmex::sim::Network> network, int16_t portNum = 1);
    ~TestSession();
    TestSession(const TestSession &) = delete;
    TestSession &operator=(const TestSession &) = delete;
    int16_t select(const Rom &rom);  // TMRom
    int16_t access(const Rom &rom);  // TMRom then TMAccess
    int16_t strongAccess(const Rom &rom);
    // Nine $FF reads after $BE, the selection already made.
    std::vector<int> readScratchpadBytes();

    int32_t handle = 0;
    std::vector<char> buffer = std::vector<char>(kTmexStateBufferSize);
};

// Master-side exchanges straight on a link, for the chip model's tests.
void sendBytes(tmex::Link &link, std::initializer_list<uint8_t> bytes);
// Match ROM then Read Scratchpad: the nine bytes, their CRC checked.
tmex::ds18x20::Scratchpad readScratchpad(tmex::Link &link, const Rom &rom);
using tmex::ds18x20::temperatureRegister;

using testsupport::capturedStderr;

}  // namespace drivertest

#endif
