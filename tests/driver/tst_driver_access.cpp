// Selecting chips: TMAccess and TMStrongAccess against networks with no,
// one and several chips, and the search that lists them.
#include <algorithm>
#include <set>

#include <QtTest>

#include "tests/support/driver/driver_test_helpers.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/network/rom_names.h"

using namespace drivertest;

Q_DECLARE_METATYPE(Thermometer::Fault)
Q_DECLARE_METATYPE(tmex::LineCondition)

namespace {
// Two IDs alike but for bit 63, the last one a search reaches.
const char kLastBitA[] = "8300.0007.5A3C.2128";
const char kLastBitB[] = "0300.0007.5A3C.2128";
// ... and alike but for bit 0, the first one.
const char kFirstBitB[] = "8300.0007.5A3C.2129";

// Every chip's scratchpad carries its own temperature, so a read shows who answered.
std::shared_ptr<tmex::sim::Network> convertedNetwork(const QStringList &ids)
{
    auto clock = std::make_shared<tmex::sim::ManualClock>();
    auto network = std::make_shared<tmex::sim::Network>(clock);
    double celsius = 10.0;
    for (const QString &id : ids)
        network->add(thermometer(id, Power::External, celsius++));
    network->reset();
    for (uint8_t b : {uint8_t(0xCC), uint8_t(0x44)})
        for (int i = 0; i < 8; ++i)
            network->timeSlot((b >> i) & 1);
    clock->advance(std::chrono::seconds(1));
    return network;
}
}  // namespace

class TestDriverAccess : public QObject {
    Q_OBJECT
private slots:
    void init() { tmex::seam::reset(); }
    void cleanupTestCase() { tmex::seam::reset(); }

    void accessAndStrongAccess_data();
    void accessAndStrongAccess();
    void shortedLineReachesNoChip();
    void wholeReadScratchpad_data();
    void wholeReadScratchpad();
    void chipFaults_data();
    void chipFaults();
    void searchFindsEveryChip_data();
    void searchFindsEveryChip();
    void searchOnAnEmptyNetworkFindsNothing();
    void searchReportsABadRomCrc();
    void builtInNetworksHoldTheirChips_data();
    void builtInNetworksHoldTheirChips();
};

void TestDriverAccess::accessAndStrongAccess_data()
{
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("strong");
    QTest::addColumn<int>("access");
    const QString a = "8300.0007.5A3C.2128";
    const QString other = "A600.000A.1B2C.3D28";
    QTest::newRow("one chip, asked for") << QStringList{a} << a << 1 << 1;
    QTest::newRow("one chip, another asked for") << QStringList{other} << a << 0 << 1;
    QTest::newRow("no chips") << QStringList{} << a << 0 << 0;
    QTest::newRow("several, the middle one")
        << QStringList{other, a, "0F00.0802.A1B7.E410"} << a << 1 << 1;
    QTest::newRow("last bit apart, the one with it 1")
        << QStringList{kLastBitA, kLastBitB} << kLastBitA << 1 << 1;
    QTest::newRow("last bit apart, the one with it 0")
        << QStringList{kLastBitA, kLastBitB} << kLastBitB << 1 << 1;
    QTest::newRow("last bit apart, only the other there")
        << QStringList{kLastBitB} << kLastBitA << 0 << 1;
    QTest::newRow("first bit apart, the second")
        << QStringList{kLastBitA, kFirstBitB} << kFirstBitB << 1 << 1;
}

void TestDriverAccess::accessAndStrongAccess()
{
    QFETCH(QStringList, chips);
    QFETCH(QString, target);
    QFETCH(int, strong);
    QFETCH(int, access);
    TestSession s(convertedNetwork(chips));
    const int targetIndex = int(chips.indexOf(target));
    const int expectedRegister = int((10 + targetIndex) * 16);

    QCOMPARE(int(s.strongAccess(rom(target))), strong);
    if (strong == 1) {
        // The strong access left exactly that chip selected.
        const std::vector<int> pad = s.readScratchpadBytes();
        QCOMPARE(pad[0] | (pad[1] << 8), expectedRegister);
    }
    QCOMPARE(int(s.access(rom(target))), access);
    if (targetIndex >= 0) {
        const std::vector<int> pad = s.readScratchpadBytes();
        QCOMPARE(pad[0] | (pad[1] << 8), expectedRegister);
    }
}

void TestDriverAccess::shortedLineReachesNoChip()
{
    auto network = networkOf({kLastBitA});
    TestSession s(network);
    network->setShorted(true);
    QCOMPARE(int(s.strongAccess(rom(kLastBitA))), 0);
    QCOMPARE(int(s.access(rom(kLastBitA))), 0);
    QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), 0);  // the line is held low
}

void TestDriverAccess::wholeReadScratchpad_data()
{
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<bool>("shorted");
    QTest::addColumn<int>("result");
    QTest::addColumn<tmex::LineCondition>("condition");
    QTest::newRow("the chip there")
        << QStringList{kLastBitA} << false << 1 << tmex::LineCondition::Answered;
    QTest::newRow("nobody on the line")
        << QStringList{} << false << 0 << tmex::LineCondition::Silent;
    QTest::newRow("the line shorted")
        << QStringList{kLastBitA} << true << 0 << tmex::LineCondition::Shorted;
}

// Read Scratchpad as one whole command, into a buffer the caller left at
// zeros: a read that answered fills it; one that did not leaves it, and the
// line is as its reset found it, the caller's zeros taken for nothing.
void TestDriverAccess::wholeReadScratchpad()
{
    QFETCH(QStringList, chips);
    QFETCH(bool, shorted);
    QFETCH(int, result);
    QFETCH(tmex::LineCondition, condition);
    auto network = convertedNetwork(chips);
    TestSession s(network);
    network->setShorted(shorted);
    const Rom chip = rom(kLastBitA);
    uint8_t pad[9] = {};
    QCOMPARE(int(tmex::sessionCommand(s.handle, &chip, 0xBE, pad, sizeof pad)), result);
    QCOMPARE(tmex::lineCondition(), condition);
    if (result == 1) {
        QCOMPARE(int(tmex::crc8(pad, sizeof pad)), 0);
        QCOMPARE(int(pad[0] | (pad[1] << 8)), 10 * 16);  // the first chip's 10 °C
    } else {
        QVERIFY(std::all_of(pad, pad + sizeof pad, [](uint8_t b) { return b == 0; }));
    }
}

void TestDriverAccess::chipFaults_data()
{
    QTest::addColumn<Thermometer::Fault>("fault");
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("strong");
    QTest::addColumn<bool>("crcGood");
    QTest::newRow("none") << Thermometer::Fault::None << 1 << 1 << true;
    QTest::newRow("silent") << Thermometer::Fault::Silent << 0 << 0 << false;
    QTest::newRow("bad scratchpad CRC") << Thermometer::Fault::BadScratchpadCrc << 1 << 1 << false;
}

void TestDriverAccess::chipFaults()
{
    QFETCH(Thermometer::Fault, fault);
    QFETCH(int, access);
    QFETCH(int, strong);
    QFETCH(bool, crcGood);
    auto chip = thermometer(kLastBitA);
    auto network = std::make_shared<tmex::sim::Network>();
    network->add(chip);
    TestSession s(network);
    chip->setFault(fault);
    QCOMPARE(int(s.strongAccess(rom(kLastBitA))), strong);
    QCOMPARE(int(s.access(rom(kLastBitA))), access);
    std::vector<uint8_t> pad;
    for (int b : s.readScratchpadBytes())
        pad.push_back(uint8_t(b));
    QCOMPARE(tmex::crc8(pad.data(), 9) == 0 && pad[8] != 0xFF, crcGood);

    chip->setFault(Thermometer::Fault::None);  // and it answers again
    QCOMPARE(int(s.strongAccess(rom(kLastBitA))), 1);
}

void TestDriverAccess::searchFindsEveryChip_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("ids");  // used when count is 0
    QTest::newRow("one") << 1 << QStringList{};
    QTest::newRow("the demo pair") << 0 << QStringList{kLastBitA, "0F00.0802.A1B7.E410"};
    QTest::newRow("ten") << 10 << QStringList{};
    QTest::newRow("a hundred") << 100 << QStringList{};
}

void TestDriverAccess::searchFindsEveryChip()
{
    QFETCH(int, count);
    QFETCH(QStringList, ids);
    std::vector<Rom> roms = generatedRoms(count);
    for (const QString &id : ids)
        roms.push_back(rom(id));
    auto network = std::make_shared<tmex::sim::Network>();
    for (const Rom &r : roms)
        network->add(std::make_shared<Thermometer>(r, Power::External, 20.0));
    TestSession s(network);

    std::set<Rom> expected(roms.begin(), roms.end()), found;
    Rom r{};
    int16_t result = tmex::sessionSearch(s.handle, s.buffer.data(), true, r);
    while (result == 1) {
        QVERIFY2(found.insert(r).second, "a chip was found twice");
        QVERIFY(found.size() <= roms.size());
        result = tmex::sessionSearch(s.handle, s.buffer.data(), false, r);
    }
    QCOMPARE(int(result), 0);
    QVERIFY(found == expected);
}

void TestDriverAccess::searchOnAnEmptyNetworkFindsNothing()
{
    TestSession s(networkOf({}));
    Rom r{};
    QCOMPARE(int(tmex::sessionSearch(s.handle, s.buffer.data(), true, r)), 0);
    QCOMPARE(int(tmex::sessionSearch(s.handle, s.buffer.data(), false, r)), 0);
}

void TestDriverAccess::searchReportsABadRomCrc()
{
    // kLastBitB differs from kLastBitA in its CRC byte alone, so its CRC is wrong.
    TestSession s(networkOf({kLastBitB}));
    Rom r{};
    QCOMPARE(int(tmex::sessionSearch(s.handle, s.buffer.data(), true, r)), int(BCOM_FAILURE));
}

void TestDriverAccess::builtInNetworksHoldTheirChips_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("99 demo") << 99 << QStringList{"8300.0007.5A3C.2128", "0F00.0802.A1B7.E410"};
    QTest::newRow("98 empty") << 98 << QStringList{};
    QTest::newRow("96 parasite") << 96 << QStringList{"A600.000A.1B2C.3D28"};
}

void TestDriverAccess::builtInNetworksHoldTheirChips()
{
    QFETCH(int, port);
    QFETCH(QStringList, ids);
    const int32_t h = TMExtendedStartSession(int16_t(port), kPortTypeSimulated, nullptr);
    QCOMPARE(int(TMSetup(h)), int(kSetupOk));
    std::vector<char> buffer(kTmexStateBufferSize);
    QStringList found;
    Rom r{};
    for (bool first = true;
         found.size() < 10 && tmex::sessionSearch(h, buffer.data(), first, r) == 1; first = false) {
        QCOMPARE(int(tmex::crc8(r.data(), 8)), 0);
        found << QString::fromStdString(tmex::chipIdFromRom(r));
    }
    found.sort();
    ids.sort();
    QCOMPARE(found, ids);
}

QTEST_GUILESS_MAIN(TestDriverAccess)
#include "tst_driver_access.moc"
