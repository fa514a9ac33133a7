// Which bytes go with the strong pull-up armed, as the eight calls show it
// on the simulated network: a thermometer's Convert T or Copy Scratchpad
// right after the access that selected it, the byte after an explicit
// request (sessionArmPullup: after Skip ROM the driver cannot know who
// listens), and nothing else. The level read after the byte tells.
#include <QtTest>

#include "tests/support/driver/driver_test_helpers.h"
#include "tmexdriver/api/tmex_extensions.h"

using namespace drivertest;

namespace {
// How the device is selected before the bytes.
enum class Access {
    Strong,
    Match,
    Skip,
    SkipAndArm,
    ArmOnly,
    None
};
}  // namespace

Q_DECLARE_METATYPE(Access)

class TestDriverPullupArmed : public QObject {
    Q_OBJECT
private slots:
    void init() { tmex::seam::reset(); }
    void cleanupTestCase() { tmex::seam::reset(); }

    void armedOnlyForAThermometersPowerCommands_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<Access>("access");
        QTest::addColumn<QList<int>>("bytes");
        QTest::addColumn<int>("level");  // after the last byte
        using Bytes = QList<int>;
        QTest::newRow("$44 to a DS18B20 after the strong access")
            << 0x28 << Access::Strong << Bytes{0x44} << 1;
        QTest::newRow("$44 to a DS18B20 after Match ROM")
            << 0x28 << Access::Match << Bytes{0x44} << 1;
        QTest::newRow("$44 to a DS18S20") << 0x10 << Access::Match << Bytes{0x44} << 1;
        QTest::newRow("$44 to a DS1822") << 0x22 << Access::Match << Bytes{0x44} << 1;
        QTest::newRow("$44 to a DS1825") << 0x3B << Access::Match << Bytes{0x44} << 1;
        QTest::newRow("$44 to a DS28EA00") << 0x42 << Access::Match << Bytes{0x44} << 1;
        QTest::newRow("$48 to a DS18B20") << 0x28 << Access::Match << Bytes{0x48} << 1;
        QTest::newRow("$44 to every device after Skip ROM, asked for")
            << 0x28 << Access::SkipAndArm << Bytes{0x44} << 1;
        QTest::newRow("$44 to every device after Skip ROM, not asked for")
            << 0x28 << Access::Skip << Bytes{0x44} << 0;
        QTest::newRow("$BE to every device after Skip ROM")
            << 0x28 << Access::Skip << Bytes{0xBE} << 0;
        QTest::newRow("asked for, whatever the byte")
            << 0x28 << Access::SkipAndArm << Bytes{0xB4} << 1;
        QTest::newRow("asked for, then another byte first")
            << 0x28 << Access::SkipAndArm << Bytes{0xB4, 0x44} << 0;
        QTest::newRow("asked for with no access before it")
            << 0x28 << Access::ArmOnly << Bytes{0x44} << 1;
        QTest::newRow("$44 to a serial number chip") << 0x01 << Access::Match << Bytes{0x44} << 0;
        QTest::newRow("$44 to a DS2438") << 0x26 << Access::Match << Bytes{0x44} << 0;
        QTest::newRow("$BE to a DS18B20") << 0x28 << Access::Match << Bytes{0xBE} << 0;
        QTest::newRow("$44 as the second byte") << 0x28 << Access::Match << Bytes{0xB4, 0x44} << 0;
        QTest::newRow("$44 with no access before it") << 0x28 << Access::None << Bytes{0x44} << 0;
    }
    void armedOnlyForAThermometersPowerCommands()
    {
        QFETCH(int, family);
        QFETCH(Access, access);
        QFETCH(QList<int>, bytes);
        QFETCH(int, level);
        // Match ROM needs only a presence pulse, so one chip on the line
        // lets any family be selected; the strong access needs the chip.
        const char kChip[] = "8300.0007.5A3C.2128";
        TestSession s(networkOf({kChip}));
        Rom r = rom(kChip);
        r[0] = uint8_t(family);
        if (access == Access::Strong)
            QCOMPARE(int(s.strongAccess(r)), 1);
        else if (access == Access::Match)
            QCOMPARE(int(s.access(r)), 1);
        else if (access == Access::Skip || access == Access::SkipAndArm)
            QCOMPARE(int(tmex::sessionSkipRom(s.handle)), 1);
        if (access == Access::SkipAndArm || access == Access::ArmOnly)
            QCOMPARE(int(tmex::sessionArmPullup(s.handle)), 1);
        for (int b : bytes)
            QVERIFY(TMTouchByte(s.handle, int16_t(b)) >= 0);
        QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpRead, 0, 0)), level);
        // The program's own calls: on finds it on, off ends it.
        QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate)),
                 1);
        QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpSet, kLevelNormal, kPrimeImmediate)), 0);
        QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpRead, 0, 0)), 0);
    }
};

QTEST_GUILESS_MAIN(TestDriverPullupArmed)
#include "tst_driver_pullup_armed.moc"
