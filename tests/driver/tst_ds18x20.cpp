// The DS18x20 device layer: scratchpad decoding and checks, resolution and
// conversion times, and the reading over the eight calls on a test network.
#include <QtTest>

#include "tests/support/driver/driver_test_helpers.h"
#include "tests/support/seam/seam_columns.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

using namespace drivertest;
using namespace tmex::ds18x20;
using tmex::client::ReadOutcome;
using tmex::client::ReadStep;
using tmex::seam::Function;

Q_DECLARE_METATYPE(ReadStep)

namespace {

const char kB20[] = "8300.0007.5A3C.2128";
const char kS20[] = "0F00.0802.A1B7.E410";

// A scratchpad with the register, configuration and DS18S20 counts given,
// the reserved bytes as the chips send them, and a good CRC.
Scratchpad pad(uint16_t reg, uint8_t config = kFactoryConfiguration,
               uint8_t countRemain = kReserved6, uint8_t countPerC = kReserved7)
{
    Scratchpad p{uint8_t(reg & 0xFF),
                 uint8_t(reg >> 8),
                 kFactoryAlarmHigh,
                 kFactoryAlarmLow,
                 config,
                 kReservedFF,
                 countRemain,
                 countPerC,
                 0};
    p[kCrc] = tmex::crc8(p.data(), kCrc);
    return p;
}

// A network of one chip, a session on it, and a wait that moves the clock.
struct Line {
    // `strongPullup` false: the adapter has none.
    explicit Line(const QString &id, Power power = Power::External, double celsius = 23.5,
                  bool strongPullup = true)
        : chip(thermometer(id, power, celsius))
    {
        auto network = std::make_shared<tmex::sim::Network>(clock);
        network->add(chip);
        tmex::seam::useNetwork(7, network, strongPullup);
        session = std::make_unique<tmex::client::Session>(7, kPortTypeSimulated);
        if (session->setup() != kSetupOk)
            qFatal("the test network did not set up");
        options.wait = [this](std::chrono::milliseconds wait) { clock->advance(wait); };
    }
    tmex::client::ThermometerReading read()
    {
        return tmex::client::readThermometer(*session, chip->rom(), options);
    }

    std::shared_ptr<tmex::sim::ManualClock> clock = std::make_shared<tmex::sim::ManualClock>();
    std::shared_ptr<Thermometer> chip;
    std::unique_ptr<tmex::client::Session> session;
    tmex::client::ReadOptions options;
};

// The calls the seam saw after the session's start and set-up.
std::vector<tmex::seam::CallRecord> readingCalls()
{
    std::vector<tmex::seam::CallRecord> calls = tmex::seam::calls();
    auto setup = std::find_if(calls.begin(), calls.end(),
                              [](const auto &c) { return c.function == Function::TMSetup; });
    calls.erase(calls.begin(), setup == calls.end() ? setup : setup + 1);
    return calls;
}

}  // namespace

class TestDs18x20 : public QObject {
    Q_OBJECT
private slots:
    void init() { tmex::seam::reset(); }
    void cleanupTestCase() { tmex::seam::reset(); }

    void familyTable();
    void celsiusFromScratchpad_data();
    void celsiusFromScratchpad();
    void scratchpadCheck_data();
    void scratchpadCheck();
    void resolutionAndConversionTime_data();
    void resolutionAndConversionTime();
    void powerOnValue();
    void alarmComparison_data();
    void alarmComparison();

    void readingMakesTheProgramsCallsInOrder();
    void readingDecodesEachFormat_data();
    void readingDecodesEachFormat();
    void readingStopsAtTheFirstFailure_data();
    void readingStopsAtTheFirstFailure();
    void readingWithoutStrongPullup();
    void readingOfAnotherFamilyMakesNoCall();
    void sessionEndsItself();
};

void TestDs18x20::familyTable()
{
    const QMap<int, QString> expected{{0x10, "DS18S20 thermometer"},
                                      {0x22, "DS1822 thermometer"},
                                      {0x28, "DS18B20 thermometer"},
                                      {0x3B, "DS1825 thermometer"},
                                      {0x42, "DS28EA00 thermometer"}};
    QMap<int, QString> table;
    for (const FamilyInfo *f = familiesBegin(); f != familiesEnd(); ++f)
        table.insert(f->family, f->name);
    QCOMPARE(table, expected);
    for (int code : {0x00, 0x01, 0x09, 0x26, 0xFF})
        QVERIFY2(!isThermometerFamily(uint8_t(code)), qPrintable(QString::number(code, 16)));
    QCOMPARE(findFamily(kFamilyDs18s20)->format, TemperatureFormat::HalfDegree);
    QCOMPARE(findFamily(kFamilyDs28ea00)->format, TemperatureFormat::Sixteenths);
}

void TestDs18x20::celsiusFromScratchpad_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<Scratchpad>("scratchpad");
    QTest::addColumn<double>("celsius");
    QTest::newRow("B20 +25.0625") << 0x28 << pad(0x0191) << 25.0625;
    QTest::newRow("B20 +125") << 0x28 << pad(0x07D0) << 125.0;
    QTest::newRow("B20 -10.125") << 0x28 << pad(0xFF5E) << -10.125;
    QTest::newRow("B20 -55") << 0x28 << pad(0xFC90) << -55.0;
    QTest::newRow("B20 -0.0625") << 0x28 << pad(0xFFFF) << -0.0625;
    // Below 12 bits the low bits are undefined: they must not count.
    QTest::newRow("B20 9 bits, low bits set") << 0x28 << pad(0x0197, configurationFor(9)) << 25.0;
    QTest::newRow("B20 10 bits, negative") << 0x28 << pad(0xFF5F, configurationFor(10)) << -10.25;
    QTest::newRow("B20 11 bits") << 0x28 << pad(0x0191, configurationFor(11)) << 25.0;
    QTest::newRow("DS1822") << 0x22 << pad(0x0008) << 0.5;
    QTest::newRow("DS1825") << 0x3B << pad(0xFE6F) << -25.0625;
    QTest::newRow("DS28EA00") << 0x42 << pad(0x0550) << 85.0;
    // Half degrees, the 0.5 bit dropped and COUNT_REMAIN added back.
    QTest::newRow("S20 +25.0") << 0x10 << pad(0x0032, kReservedFF, 12, 16) << 25.0;
    QTest::newRow("S20 +22.8125") << 0x10 << pad(0x002E, kReservedFF, 15, 16) << 22.8125;
    QTest::newRow("S20 half bit dropped") << 0x10 << pad(0x002D, kReservedFF, 4, 16) << 22.5;
    QTest::newRow("S20 -0.5") << 0x10 << pad(0xFFFF, kReservedFF, 4, 16) << -0.5;
    QTest::newRow("S20 -25.0") << 0x10 << pad(0xFFCE, kReservedFF, 12, 16) << -25.0;
    QTest::newRow("S20 COUNT_PER_C 0: plain half degrees")
        << 0x10 << pad(0x0033, kReservedFF, 0, 0) << 25.5;
}

void TestDs18x20::celsiusFromScratchpad()
{
    QFETCH(int, family);
    QFETCH(Scratchpad, scratchpad);
    QFETCH(double, celsius);
    QCOMPARE(tmex::ds18x20::celsius(*findFamily(uint8_t(family)), scratchpad), celsius);
}

void TestDs18x20::scratchpadCheck_data()
{
    QTest::addColumn<Scratchpad>("scratchpad");
    QTest::addColumn<int>("check");
    Scratchpad damaged = pad(0x0191);
    damaged[kTemperatureLsb] ^= 0x04;
    Scratchpad zeros{};
    Scratchpad ones;
    ones.fill(0xFF);
    QTest::newRow("good") << pad(0x0191) << int(ScratchpadCheck::Good);
    QTest::newRow("a bit flipped") << damaged << int(ScratchpadCheck::CrcMismatch);
    QTest::newRow("line held low: zeros, and a CRC of zeros")
        << zeros << int(ScratchpadCheck::AllZeros);
    QTest::newRow("nobody answering: all ones") << ones << int(ScratchpadCheck::CrcMismatch);
}

void TestDs18x20::scratchpadCheck()
{
    QFETCH(Scratchpad, scratchpad);
    QFETCH(int, check);
    QCOMPARE(int(checkScratchpad(scratchpad)), check);
}

void TestDs18x20::resolutionAndConversionTime_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("config");
    QTest::addColumn<int>("micros");
    QTest::newRow("9 bits") << 0x28 << 9 << 0x1F << 93750;
    QTest::newRow("10 bits") << 0x28 << 10 << 0x3F << 187500;
    QTest::newRow("11 bits") << 0x22 << 11 << 0x5F << 375000;
    QTest::newRow("12 bits") << 0x42 << 12 << 0x7F << 750000;
    QTest::newRow("DS18S20 always 750 ms") << 0x10 << 9 << 0x1F << 750000;
}

void TestDs18x20::resolutionAndConversionTime()
{
    QFETCH(int, family);
    QFETCH(int, bits);
    QFETCH(int, config);
    QFETCH(int, micros);
    const FamilyInfo &f = *findFamily(uint8_t(family));
    QCOMPARE(int(configurationFor(bits)), config);
    QCOMPARE(resolutionBits(f, pad(0, uint8_t(config))), bits);
    QCOMPARE(conversionTime(f, bits), std::chrono::microseconds(micros));
    QVERIFY(conversionTime(f, bits) <= kLongestConversion);
}

// The chip's own rule for its alarm flag: whole degrees (rounded down, also
// below zero) at or below TL, at or above TH; the fraction plays no part.
void TestDs18x20::alarmComparison_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<Scratchpad>("scratchpad");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<bool>("alarm");
    const Scratchpad t25 = pad(0x0191);  // 25.0625
    QTest::newRow("inside") << 0x28 << t25 << 20 << 30 << false;
    QTest::newRow("at TH") << 0x28 << t25 << 20 << 25 << true;
    QTest::newRow("a fraction below TH is below it") << 0x28 << pad(0x018F) << 20 << 25 << false;
    QTest::newRow("at TL, a fraction above") << 0x28 << t25 << 25 << 30 << true;
    QTest::newRow("just above TL's next degree") << 0x28 << pad(0x01A0) << 25 << 30 << false;
    QTest::newRow("-0.0625 is -1: at TL -1") << 0x28 << pad(0xFFFF) << -1 << 10 << true;
    QTest::newRow("0.0 is above TL -1") << 0x28 << pad(0x0000) << -1 << 10 << false;
    QTest::newRow("-55 at the lowest TL") << 0x28 << pad(0xFC90) << -55 << 125 << true;
    QTest::newRow("9 bits, undefined low bits set")
        << 0x28 << pad(0x019F, configurationFor(9)) << 20 << 26 << false;
    QTest::newRow("DS18S20 22.5 at TH 22")
        << 0x10 << pad(0x002D, kReservedFF, 4, 16) << 10 << 22 << true;
    QTest::newRow("DS18S20 -0.5 is -1")
        << 0x10 << pad(0xFFFF, kReservedFF, 4, 16) << -1 << 5 << true;
    QTest::newRow("DS18S20 inside")
        << 0x10 << pad(0x0032, kReservedFF, 12, 16) << 10 << 40 << false;
}

void TestDs18x20::alarmComparison()
{
    QFETCH(int, family);
    QFETCH(Scratchpad, scratchpad);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(bool, alarm);
    scratchpad[kAlarmLow] = uint8_t(int8_t(low));
    scratchpad[kAlarmHigh] = uint8_t(int8_t(high));
    QCOMPARE(outsideAlarmThresholds(*findFamily(uint8_t(family)), scratchpad), alarm);
}

void TestDs18x20::powerOnValue()
{
    QVERIFY(holdsPowerOnValue(*findFamily(kFamilyDs18b20), pad(0x0550)));
    QVERIFY(!holdsPowerOnValue(*findFamily(kFamilyDs18b20), pad(0x00AA)));
    QVERIFY(holdsPowerOnValue(*findFamily(kFamilyDs18s20), pad(0x00AA, kReservedFF, 12, 16)));
    QVERIFY(!holdsPowerOnValue(*findFamily(kFamilyDs18s20), pad(0x0550, kReservedFF, 12, 16)));
}

void TestDs18x20::readingMakesTheProgramsCallsInOrder()
{
    Line line(kB20);
    const int32_t h = line.session->handle();
    QVector<ReadStep> steps;
    line.options.afterCall = [&](ReadStep step, int16_t) { steps << step; };
    const auto reading = line.read();
    QCOMPARE(int(reading.outcome), int(ReadOutcome::Good));
    QCOMPARE(reading.celsius, 23.5);
    QVERIFY(reading.pullupUsed);

    QVector<std::pair<Function, QVector<int32_t>>> expected{
        {Function::TMRom, {h, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}},
        {Function::TMStrongAccess, {h}},
        {Function::TMTouchByte, {h, kConvertT}},
        {Function::TMOneWireLevel, {h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate}},
        {Function::TMOneWireLevel, {h, kLevelOpSet, kLevelNormal, kPrimeImmediate}},
        {Function::TMRom, {h, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}},
        {Function::TMAccess, {h}},
        {Function::TMTouchByte, {h, kReadScratchpad}}};
    for (int i = 0; i < 9; ++i)
        expected.push_back({Function::TMTouchByte, {h, 0xFF}});
    QVector<std::pair<Function, QVector<int32_t>>> seen;
    for (const auto &c : readingCalls()) {
        QVector<int32_t> args(c.args.begin(), c.args.end());
        args.resize(
            std::min<qsizetype>(args.size(), c.function == Function::TMRom ? 9 : args.size()));
        seen.push_back({c.function, args});
    }
    QCOMPARE(seen, expected);
    QCOMPARE(steps.size(), expected.size());
    QCOMPARE(steps.front(), ReadStep::Select);
    QCOMPARE(steps.back(), ReadStep::ScratchpadByte);
}

void TestDs18x20::readingDecodesEachFormat_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<Power>("power");
    QTest::addColumn<double>("celsius");
    QTest::newRow("DS18B20 below zero") << kB20 << Power::External << -10.125;
    QTest::newRow("DS18B20 parasite, on the strong pull-up") << kB20 << Power::Parasite << 21.0;
    QTest::newRow("DS18S20 to 1/16 degree") << kS20 << Power::External << 22.8125;
}

void TestDs18x20::readingDecodesEachFormat()
{
    QFETCH(QString, id);
    QFETCH(Power, power);
    QFETCH(double, celsius);
    Line line(id, power, celsius);
    const auto reading = line.read();
    QCOMPARE(int(reading.outcome), int(ReadOutcome::Good));
    QCOMPARE(reading.celsius, celsius);
    QVERIFY(!reading.powerOnValue);
}

void TestDs18x20::readingStopsAtTheFirstFailure_data()
{
    QTest::addColumn<Function>("function");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("result");
    QTest::addColumn<SentByte>("byte");
    QTest::addColumn<ReadStep>("step");
    QTest::addColumn<int>("calls");  // made before the reading stopped
    QTest::newRow("TMRom") << Function::TMRom << 1 << -200 << SentByte() << ReadStep::Select << 1;
    QTest::newRow("chip not there")
        << Function::TMStrongAccess << 1 << 0 << SentByte() << ReadStep::StrongAccess << 2;
    QTest::newRow("Convert T shorted")
        << Function::TMTouchByte << 1 << -7 << SentByte(0x44) << ReadStep::ConvertT << 3;
    QTest::newRow("pull-up refused")
        << Function::TMOneWireLevel << 1 << -3 << SentByte() << ReadStep::PullupOn << 4;
    QTest::newRow("pull-up not cleared")
        << Function::TMOneWireLevel << 2 << -12 << SentByte() << ReadStep::PullupOff << 5;
    QTest::newRow("second TMRom") << Function::TMRom << 2 << -200 << SentByte()
                                  << ReadStep::SelectAgain << 6;
    QTest::newRow("gone before Read Scratchpad")
        << Function::TMAccess << 1 << 0 << SentByte() << ReadStep::Access << 7;
    QTest::newRow("Read Scratchpad")
        << Function::TMTouchByte << 1 << -2 << SentByte(0xBE) << ReadStep::ReadScratchpad << 8;
    QTest::newRow("fifth byte") << Function::TMTouchByte << 5 << -12 << SentByte(0xFF)
                                << ReadStep::ScratchpadByte << 13;
}

void TestDs18x20::readingStopsAtTheFirstFailure()
{
    QFETCH(Function, function);
    QFETCH(int, nth);
    QFETCH(int, result);
    QFETCH(SentByte, byte);
    QFETCH(ReadStep, step);
    QFETCH(int, calls);
    Line line(kB20);
    tmex::seam::failCall(function, nth, result, byte);
    const auto reading = line.read();
    QCOMPARE(int(reading.outcome), int(ReadOutcome::CallFailed));
    QCOMPARE(reading.failedStep, step);
    QCOMPARE(int(reading.failedResult), result);
    QCOMPARE(int(readingCalls().size()), calls);
    QVERIFY(QString::fromStdString(tmex::client::describe(reading))
                .endsWith(QStringLiteral("failed (driver result %1)").arg(result)));
}

void TestDs18x20::readingWithoutStrongPullup()
{
    // An adapter without the strong pull-up: a powered chip still reads when
    // the pull-up is optional, and nothing tries to clear it.
    Line line(kB20);
    line.options.pullupRequired = false;
    tmex::seam::failCall(Function::TMOneWireLevel, 1, BNO_SUCH_FUNCTION);
    auto reading = line.read();
    QCOMPARE(int(reading.outcome), int(ReadOutcome::Good));
    QVERIFY(!reading.pullupUsed);
    int levelCalls = 0;
    for (const auto &c : readingCalls())
        levelCalls += c.function == Function::TMOneWireLevel;
    QCOMPARE(levelCalls, 1);

    // A parasite chip then browns out and shows its power-on value.
    Line parasite(kB20, Power::Parasite, 23.5, /*strongPullup=*/false);
    parasite.options.pullupRequired = false;
    reading = parasite.read();
    QCOMPARE(int(reading.outcome), int(ReadOutcome::Good));
    QVERIFY(reading.powerOnValue);
    QVERIFY(QString::fromStdString(tmex::client::describe(reading)).contains("power-on value"));
}

void TestDs18x20::readingOfAnotherFamilyMakesNoCall()
{
    Line line(kB20);
    const auto reading =
        tmex::client::readThermometer(*line.session, rom("0000.0000.0000.0001"), line.options);
    QCOMPARE(int(reading.outcome), int(ReadOutcome::NotAThermometer));
    QVERIFY(readingCalls().empty());

    line.chip->setFault(Thermometer::Fault::BadScratchpadCrc);
    const auto damaged = line.read();
    QCOMPARE(int(damaged.outcome), int(ReadOutcome::BadScratchpad));
    QCOMPARE(int(damaged.check), int(ScratchpadCheck::CrcMismatch));
    QVERIFY(
        QString::fromStdString(tmex::client::describe(damaged)).startsWith("scratchpad CRC wrong"));
}

void TestDs18x20::sessionEndsItself()
{
    int32_t handle = 0;
    {
        Line line(kB20);
        handle = line.session->handle();
        tmex::client::Session moved = std::move(*line.session);
        QCOMPARE(moved.handle(), handle);
        QVERIFY(!line.session->started());
    }
    QCOMPARE(int(TMSetup(handle)), int(XINVALID_SESSION));
}

QTEST_GUILESS_MAIN(TestDs18x20)
#include "tst_ds18x20.moc"
