#include "tests/support/driver/driver_test_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <QTest>

#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/network/rom_ops.h"

namespace drivertest {

Rom rom(const QString &chipId)
{
    Rom r{};
    if (!tmex::romFromChipId(chipId.toStdString(), r))
        qFatal("bad chip ID in a test: %s", qPrintable(chipId));
    return r;
}

std::shared_ptr<Thermometer> thermometer(const QString &chipId, Power power, double celsius)
{
    return std::make_shared<Thermometer>(rom(chipId), power, celsius);
}

std::shared_ptr<tmex::sim::Network> networkOf(const QStringList &chipIds,
                                              std::shared_ptr<tmex::sim::Clock> clock)
{
    auto network = std::make_shared<tmex::sim::Network>(clock ? clock : tmex::sim::steadyClock());
    for (const QString &id : chipIds)
        network->add(thermometer(id));
    return network;
}

int commandsSent(const std::vector<tmex::seam::CallRecord> &calls, uint8_t command,
                 std::optional<bool> pullup)
{
    int n = 0;
    for (const tmex::seam::CallRecord &c : calls)
        n += c.function == tmex::seam::Function::SessionCommand && c.args.size() > 3
             && c.args[1] == command && (!pullup || (c.args[3] != 0) == *pullup);
    return n;
}

std::vector<Rom> generatedRoms(int count)
{
    std::vector<Rom> roms;
    uint32_t seed = 12345;
    for (int n = 0; n < count; ++n) {
        Rom r{};
        r[0] = tmex::ds18x20::kFamilyDs18b20;
        for (int i = 1; i < 7; ++i) {
            seed = seed * 1103515245u + 12345u;
            r[i] = uint8_t(seed >> 16);
        }
        r[6] = uint8_t(n);  // keeps them distinct
        r[7] = tmex::crc8(r.data(), 7);
        roms.push_back(r);
    }
    return roms;
}

TestSession::TestSession(std::shared_ptr<tmex::sim::Network> network, int16_t portNum)
{
    tmex::seam::useNetwork(portNum, std::move(network));
    handle = TMExtendedStartSession(portNum, kPortTypeSimulated, nullptr);
    if (handle > 0)
        TMSetup(handle);
}

TestSession::~TestSession()
{
    if (handle > 0)
        TMEndSession(handle);
}

int16_t TestSession::select(const Rom &rom)
{
    int16_t words[10] = {};
    for (int i = 0; i < 8; ++i)
        words[i] = rom[i];
    return TMRom(handle, buffer.data(), words);
}

int16_t TestSession::access(const Rom &rom)
{
    select(rom);
    return TMAccess(handle, buffer.data());
}

int16_t TestSession::strongAccess(const Rom &rom)
{
    select(rom);
    return TMStrongAccess(handle, buffer.data());
}

std::vector<int> TestSession::readScratchpadBytes()
{
    std::vector<int> bytes;
    TMTouchByte(handle, tmex::ds18x20::kReadScratchpad);
    for (int i = 0; i < 9; ++i)
        bytes.push_back(TMTouchByte(handle, 0xFF));
    return bytes;
}

void sendBytes(tmex::Link &link, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        link.touchByte(b);
}

tmex::ds18x20::Scratchpad readScratchpad(tmex::Link &link, const Rom &rom)
{
    tmex::ds18x20::Scratchpad pad{};
    if (tmex::matchRom(link, rom) != 1) {
        QTest::qFail("no presence for Read Scratchpad", __FILE__, __LINE__);
        return pad;
    }
    link.touchByte(tmex::ds18x20::kReadScratchpad);
    for (auto &b : pad)
        b = uint8_t(link.touchByte(0xFF));
    if (tmex::ds18x20::checkScratchpad(pad) != tmex::ds18x20::ScratchpadCheck::Good)
        QTest::qFail("scratchpad CRC does not match", __FILE__, __LINE__);
    return pad;
}

}  // namespace drivertest
