// The thermometer model, driven straight through a simulated link with a
// hand-moved clock: conversion timing, parasite power, the DS18S20 format,
// the scratchpad and EEPROM commands, CRCs.
#include <QtTest>

#include "tests/support/checked.h"
#include "tests/support/driver/driver_test_helpers.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/network/rom_ops.h"
#include "tmexdriver/sim/sim_link.h"

using namespace drivertest;
using namespace tmex::ds18x20;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

const char kB20[] = "8300.0007.5A3C.2128";
const char kS20[] = "0F00.0802.A1B7.E410";

// One chip on a line with a hand-moved clock, and a master on it.
struct Bench {
    explicit Bench(Power power = Power::External, double celsius = 20.0, const char *id = kB20)
        : chip(thermometer(id, power, celsius)),
          network(std::make_shared<tmex::sim::Network>(clock)), link(network)
    {
        network->add(chip);
    }
    void command(std::initializer_list<uint8_t> bytes)
    {
        QCOMPARE(tmex::matchRom(link, chip->rom()), 1);
        sendBytes(link, bytes);
    }
    Scratchpad scratchpad() { return readScratchpad(link, chip->rom()); }

    std::shared_ptr<tmex::sim::ManualClock> clock = std::make_shared<tmex::sim::ManualClock>();
    std::shared_ptr<Thermometer> chip;
    std::shared_ptr<tmex::sim::Network> network;
    tmex::sim::SimLink link;
};

enum class Pullup {
    ArmedWithTheByte,
    AfterIdle10us,
    AfterIdle11us,
    ByItsOwnCall,
    AfterAnotherSlot,
    Never,
    OffTooEarly
};

}  // namespace

Q_DECLARE_METATYPE(Pullup)

class TestSimThermometer : public QObject {
    Q_OBJECT
private slots:
    void powersUpAt85Degrees();
    void conversionTakesItsResolutionsTime_data();
    void conversionTakesItsResolutionsTime();
    void lowerResolutionsLeaveLowBitsUndefined();
    void parasiteConvertsOnlyUnderStrongPullup_data();
    void parasiteConvertsOnlyUnderStrongPullup();
    void ds18s20HalfDegreeFormat_data();
    void ds18s20HalfDegreeFormat();
    void writeCopyAndRecall();
    void parasiteCopyNeedsThePullupInTime_data();
    void parasiteCopyNeedsThePullupInTime();
    void readPowerSupply_data();
    void readPowerSupply();
    void alarmSearchFindsOnlyChipsInAlarm_data();
    void alarmSearchFindsOnlyChipsInAlarm();
    void crc8OfKnownBlocks_data();
    void crc8OfKnownBlocks();
    void readRomGivesTheId();
};

void TestSimThermometer::powersUpAt85Degrees()
{
    Bench b20;
    Scratchpad pad;
    CHECKED(pad = b20.scratchpad());
    QCOMPARE(temperatureRegister(pad), int16_t(kPowerOnSixteenths));
    QCOMPARE(pad[4], uint8_t(0x7F));
    QCOMPARE((std::array<uint8_t, 3>{pad[5], pad[6], pad[7]}),
             (std::array<uint8_t, 3>{0xFF, 0x0C, 0x10}));
    Bench s20(Power::External, 20.0, kS20);
    CHECKED(pad = s20.scratchpad());
    QCOMPARE(temperatureRegister(pad), kPowerOnHalfDegrees);
}

void TestSimThermometer::conversionTakesItsResolutionsTime_data()
{
    QTest::addColumn<int>("config");
    QTest::addColumn<int>("micros");
    QTest::addColumn<double>("celsius");
    QTest::addColumn<int>("reg");
    QTest::newRow("9 bits") << 0x1F << 93750 << 23.3 << 0x178;
    QTest::newRow("10 bits") << 0x3F << 187500 << 23.3 << 0x174;
    QTest::newRow("11 bits") << 0x5F << 375000 << 23.3 << 0x174;
    QTest::newRow("12 bits") << 0x7F << 750000 << 23.3 << 0x175;
    QTest::newRow("12 bits, below zero") << 0x7F << 750000 << -10.125 << 0xFF5E;
    QTest::newRow("12 bits, clamped at 125") << 0x7F << 750000 << 140.0 << 0x07D0;
}

void TestSimThermometer::conversionTakesItsResolutionsTime()
{
    QFETCH(int, config);
    QFETCH(int, micros);
    QFETCH(double, celsius);
    QFETCH(int, reg);
    Bench b(Power::External, celsius);
    CHECKED(b.command({kWriteScratchpad, 0x4B, 0x46, uint8_t(config)}));
    CHECKED(b.command({kConvertT}));
    b.clock->advance(microseconds(micros - 1));
    QCOMPARE(b.link.touchBit(1), 0);  // still converting
    Scratchpad pad;
    CHECKED(pad = b.scratchpad());
    QCOMPARE(temperatureRegister(pad), int16_t(kPowerOnSixteenths));
    b.clock->advance(microseconds(1));
    CHECKED(pad = b.scratchpad());
    QCOMPARE(uint16_t(temperatureRegister(pad)), uint16_t(reg));
}

void TestSimThermometer::lowerResolutionsLeaveLowBitsUndefined()
{
    // At 9 bits the three low bits carry nothing: here they keep what a
    // 12-bit reading of 23.3125 (0x175) left in them.
    Bench b(Power::External, 23.3125);
    CHECKED(b.command({kConvertT}));
    b.clock->advance(milliseconds(750));
    b.chip->setTemperature(20.0);
    CHECKED(b.command({kWriteScratchpad, 0x4B, 0x46, 0x1F}));
    CHECKED(b.command({kConvertT}));
    b.clock->advance(milliseconds(94));
    Scratchpad pad;
    CHECKED(pad = b.scratchpad());
    QCOMPARE(temperatureRegister(pad), int16_t(0x145));
}

void TestSimThermometer::parasiteConvertsOnlyUnderStrongPullup_data()
{
    QTest::addColumn<Pullup>("pullup");
    QTest::addColumn<int>("reg");
    QTest::newRow("armed with the byte, held throughout") << Pullup::ArmedWithTheByte << 0x150;
    QTest::newRow("after 10 us of idle line") << Pullup::AfterIdle10us << 0x150;
    QTest::newRow("after 11 us of idle line") << Pullup::AfterIdle11us << int(kPowerOnSixteenths);
    QTest::newRow("by a call of its own after the byte")
        << Pullup::ByItsOwnCall << int(kPowerOnSixteenths);
    QTest::newRow("never on") << Pullup::Never << int(kPowerOnSixteenths);
    QTest::newRow("on after another time slot")
        << Pullup::AfterAnotherSlot << int(kPowerOnSixteenths);
    QTest::newRow("off before the conversion ends")
        << Pullup::OffTooEarly << int(kPowerOnSixteenths);
}

void TestSimThermometer::parasiteConvertsOnlyUnderStrongPullup()
{
    QFETCH(Pullup, pullup);
    QFETCH(int, reg);
    Bench b(Power::Parasite, 21.0);
    CHECKED(b.command(
        {kWriteScratchpad, 0x11, 0x22, 0x7F}));  // TH/TL not copied: a brown-out loses them
    QCOMPARE(tmex::matchRom(b.link, b.chip->rom()), 1);
    switch (pullup) {
    case Pullup::ArmedWithTheByte:
    case Pullup::OffTooEarly:
        QCOMPARE(b.link.touchByteWithPullup(kConvertT), int(kConvertT));
        QCOMPARE(b.link.level(), 1);
        break;
    case Pullup::AfterIdle10us:
    case Pullup::AfterIdle11us:
        sendBytes(b.link, {kConvertT});
        b.network->lineIdle(microseconds(pullup == Pullup::AfterIdle10us ? 10 : 11));
        b.network->setStrongPullup(true);
        break;
    case Pullup::ByItsOwnCall:
        sendBytes(b.link, {kConvertT});
        QCOMPARE(b.link.setLevel(1), 1);
        break;
    case Pullup::AfterAnotherSlot:
        sendBytes(b.link, {kConvertT});
        b.link.touchBit(1);
        b.link.setLevel(1);
        break;
    case Pullup::Never: sendBytes(b.link, {kConvertT}); break;
    }
    b.clock->advance(pullup == Pullup::OffTooEarly ? milliseconds(700) : milliseconds(750));
    b.link.setLevel(0);
    b.clock->advance(milliseconds(100));
    Scratchpad pad;
    CHECKED(pad = b.scratchpad());
    QCOMPARE(temperatureRegister(pad), int16_t(reg));
    const bool brownedOut = reg == kPowerOnSixteenths;
    QCOMPARE(pad[2], uint8_t(brownedOut ? 0x4B : 0x11));
}

void TestSimThermometer::ds18s20HalfDegreeFormat_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("countRemain");
    QTest::newRow("22.5") << 22.5 << 0x002D << 4;
    QTest::newRow("25.0") << 25.0 << 0x0032 << 12;
    QTest::newRow("22.8 rounds up to 23.0") << 22.8 << 0x002E << 15;
    QTest::newRow("-0.5") << -0.5 << 0xFFFF << 4;
    QTest::newRow("-10.25") << -10.25 << 0xFFEB << 0;
}

void TestSimThermometer::ds18s20HalfDegreeFormat()
{
    QFETCH(double, celsius);
    QFETCH(int, reg);
    QFETCH(int, countRemain);
    Bench b(Power::External, celsius, kS20);
    CHECKED(b.command(
        {kWriteScratchpad, 0x4B, 0x46, 0x1F}));  // no config byte: 0x1F must not shorten the time
    CHECKED(b.command({kConvertT}));
    b.clock->advance(milliseconds(749));
    QCOMPARE(b.link.touchBit(1), 0);
    b.clock->advance(milliseconds(1));
    Scratchpad pad;
    CHECKED(pad = b.scratchpad());
    QCOMPARE(uint16_t(temperatureRegister(pad)), uint16_t(reg));
    QCOMPARE(int(pad[6]), countRemain);
    QCOMPARE(int(pad[7]), 16);
    QCOMPARE(int(pad[4]), 0xFF);
    // The extended-resolution reading gives back the temperature to 1/16 degree.
    const double extended =
        tmex::ds18x20::celsius(*tmex::ds18x20::findFamily(tmex::ds18x20::kFamilyDs18s20), pad);
    QVERIFY2(std::abs(extended - celsius) <= 1.0 / 32, qPrintable(QString::number(extended)));
}

void TestSimThermometer::writeCopyAndRecall()
{
    Bench b;
    CHECKED(b.command({kWriteScratchpad, 0x19, 0x0A, 0xFF}));
    Scratchpad pad;
    CHECKED(pad = b.scratchpad());
    QCOMPARE(pad[2], uint8_t(0x19));
    QCOMPARE(pad[3], uint8_t(0x0A));
    QCOMPARE(pad[4], uint8_t(0x7F));  // only R1 R0 are writable
    CHECKED(b.command({kCopyScratchpad}));
    QCOMPARE(b.link.touchBit(1), 0);  // copying takes 10 ms
    b.clock->advance(milliseconds(10));
    QCOMPARE(b.link.touchBit(1), 1);
    CHECKED(b.command({kWriteScratchpad, 0x01, 0x02, 0x1F}));
    CHECKED(b.command({kRecallE2}));
    CHECKED(pad = b.scratchpad());
    QCOMPARE(pad[2], uint8_t(0x19));
    QCOMPARE(pad[3], uint8_t(0x0A));
    QCOMPARE(pad[4], uint8_t(0x7F));
}

void TestSimThermometer::parasiteCopyNeedsThePullupInTime_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("th");  // TH in the EEPROM afterwards
    QTest::newRow("armed with the byte") << true << 0x19;
    QTest::newRow("by a call of its own after the byte") << false << 0x4B;
}

void TestSimThermometer::parasiteCopyNeedsThePullupInTime()
{
    QFETCH(bool, armed);
    QFETCH(int, th);
    Bench b(Power::Parasite);
    CHECKED(b.command({kWriteScratchpad, 0x19, 0x0A, 0x7F}));
    QCOMPARE(tmex::matchRom(b.link, b.chip->rom()), 1);
    if (armed) {
        b.link.touchByteWithPullup(kCopyScratchpad);
    } else {
        sendBytes(b.link, {kCopyScratchpad});
        b.link.setLevel(1);
    }
    b.clock->advance(milliseconds(10));
    b.link.setLevel(0);
    CHECKED(b.command({kRecallE2}));
    QCOMPARE(int(b.scratchpad()[2]), th);
}

void TestSimThermometer::readPowerSupply_data()
{
    QTest::addColumn<Power>("power");
    QTest::addColumn<int>("bit");
    QTest::newRow("external") << Power::External << 1;
    QTest::newRow("parasite") << Power::Parasite << 0;
}

void TestSimThermometer::readPowerSupply()
{
    QFETCH(Power, power);
    QFETCH(int, bit);
    Bench b(power);
    CHECKED(b.command({kReadPowerSupply}));
    QCOMPARE(b.link.touchBit(1), bit);
}

void TestSimThermometer::alarmSearchFindsOnlyChipsInAlarm_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<bool>("lowerThAfterwards");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("inside TL..TH") << 20.0 << false << false;
    QTest::newRow("at TH") << 25.0 << false << true;
    QTest::newRow("above TH") << 30.0 << false << true;
    QTest::newRow("at TL") << 10.0 << false << true;
    QTest::newRow("below zero") << -5.0 << false << true;
    // The flag is set by a conversion, not by writing TH.
    QTest::newRow("TH lowered after the conversion") << 20.0 << true << false;
}

void TestSimThermometer::alarmSearchFindsOnlyChipsInAlarm()
{
    QFETCH(double, celsius);
    QFETCH(bool, lowerThAfterwards);
    QFETCH(bool, alarm);
    Bench b(Power::External, celsius);
    auto calm = thermometer("A600.000A.1B2C.3D28", Power::External, 20.0);
    b.network->add(calm);
    QCOMPARE(tmex::skipRom(b.link), 1);
    sendBytes(b.link, {kWriteScratchpad, 25, 10, 0x7F});
    QCOMPARE(tmex::skipRom(b.link), 1);
    sendBytes(b.link, {kConvertT});
    b.clock->advance(milliseconds(750));
    if (lowerThAfterwards)
        CHECKED(b.command({kWriteScratchpad, 15, 10, 0x7F}));

    tmex::SearchState state;
    const int r = tmex::searchFirst(b.link, state, tmex::kAlarmSearch);
    QCOMPARE(r, alarm ? 1 : 0);
    if (alarm) {
        QVERIFY(state.rom == b.chip->rom());
        QCOMPARE(tmex::searchNext(b.link, state, tmex::kAlarmSearch), 0);
    }
}

void TestSimThermometer::crc8OfKnownBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("crc");
    // The worked example of the 1-Wire CRC application note.
    QTest::newRow("application note ROM") << QByteArray::fromHex("021cb801000000") << 0xA2;
    QTest::newRow("demo DS18B20 ROM") << QByteArray::fromHex("28213c5a070000") << 0x83;
    QTest::newRow("power-on scratchpad") << QByteArray::fromHex("50054b467fff0c10") << 0x1C;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestSimThermometer::crc8OfKnownBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(int, crc);
    const auto *data = reinterpret_cast<const uint8_t *>(block.constData());
    QCOMPARE(int(tmex::crc8(data, size_t(block.size()))), crc);
    block.append(char(crc));
    QCOMPARE(int(tmex::crc8(data = reinterpret_cast<const uint8_t *>(block.constData()),
                            size_t(block.size()))),
             0);
}

void TestSimThermometer::readRomGivesTheId()
{
    Bench b;
    uint8_t block[9] = {tmex::kReadRom, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(b.link.resetAndTouchBlock(block, sizeof block), int(tmex::kResetPresence));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(block + 1), 8).toHex(),
             QByteArray("28213c5a07000083"));
}

QTEST_GUILESS_MAIN(TestSimThermometer)
#include "tst_sim_thermometer.moc"
