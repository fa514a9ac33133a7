// The test seam: chosen results for chosen calls, the record of calls, test
// networks and the reset that clears them.
#include <QtTest>

#include "tests/support/driver/driver_test_helpers.h"
#include "tests/support/seam/seam_columns.h"

using namespace drivertest;
using tmex::seam::Function;

namespace {

const char kChip[] = "8300.0007.5A3C.2128";

// The program's reading, the conversion wait on `clock`: the driver results
// in call order, the $BE send left out (0 to 6 the command steps, 7 to 15
// the nine bytes).
QVector<int> reading(TestSession &s, const Rom &r, tmex::sim::ManualClock &clock)
{
    QVector<int> results;
    results << s.select(r) << TMStrongAccess(s.handle, s.buffer.data())
            << TMTouchByte(s.handle, 0x44) << TMOneWireLevel(s.handle, 0, 1, 0);
    clock.advance(std::chrono::seconds(1));
    results << TMOneWireLevel(s.handle, 0, 0, 0) << s.select(r)
            << TMAccess(s.handle, s.buffer.data());
    for (int b : s.readScratchpadBytes())
        results << b;
    return results;
}

}  // namespace

class TestDriverSeam : public QObject {
    Q_OBJECT
private slots:
    void init() { tmex::seam::reset(); }
    void cleanupTestCase() { tmex::seam::reset(); }

    void chosenCallsGetChosenResults_data();
    void chosenCallsGetChosenResults();
    void anInjectedResultReplacesTheCall();
    void callsAreRecordedWithArgumentsAndResults();
    void aTestNetworkServesSessionsStartedAfterIt();
    void resetEndsSessionsAndForgetsEverything();
};

void TestDriverSeam::chosenCallsGetChosenResults_data()
{
    QTest::addColumn<tmex::seam::Function>("function");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("result");
    QTest::addColumn<SentByte>("byte");
    QTest::addColumn<int>("times");
    QTest::addColumn<QVector<int>>("replaced");  // positions in the reading's results
    QTest::newRow("TMRom fails twice with -200")
        << Function::TMRom << 1 << -200 << SentByte() << 2 << QVector<int>{0, 5};
    QTest::newRow("the fifth $FF read fails with -12")
        << Function::TMTouchByte << 5 << -12 << SentByte(0xFF) << 1 << QVector<int>{11};
    QTest::newRow("$44 gives 255")
        << Function::TMTouchByte << 1 << 255 << SentByte(0x44) << 1 << QVector<int>{2};
    QTest::newRow("third byte sent, any byte")
        << Function::TMTouchByte << 3 << -13 << SentByte() << 1 << QVector<int>{7};
    QTest::newRow("pull-up refused")
        << Function::TMOneWireLevel << 1 << -3 << SentByte() << 1 << QVector<int>{3};
    QTest::newRow("access finds nobody from the second on")
        << Function::TMAccess << 1 << 0 << SentByte() << 3 << QVector<int>{6};
}

void TestDriverSeam::chosenCallsGetChosenResults()
{
    QFETCH(tmex::seam::Function, function);
    QFETCH(int, nth);
    QFETCH(int, result);
    QFETCH(SentByte, byte);
    QFETCH(int, times);
    QFETCH(QVector<int>, replaced);
    auto clock = std::make_shared<tmex::sim::ManualClock>();
    TestSession s(networkOf({kChip}, clock));
    const QVector<int> plain = reading(s, rom(kChip), *clock);

    tmex::seam::failCall(function, nth, result, byte, times);
    const QVector<int> faulty = reading(s, rom(kChip), *clock);
    const bool chipLeftUnselected = function == Function::TMAccess;
    int readsSkipped = 0;  // a replaced read sends no time slots: the chip's bytes move up
    for (int i = 0; i < plain.size(); ++i) {
        if (replaced.contains(i)) {
            QCOMPARE(faulty[i], result);
            readsSkipped += i >= 7;
        } else if (i >= 7 && chipLeftUnselected) {
            QCOMPARE(faulty[i], 0xFF);  // nobody answers Read Scratchpad
        } else {
            QCOMPARE(faulty[i], plain[i - readsSkipped]);
        }
    }
}

void TestDriverSeam::anInjectedResultReplacesTheCall()
{
    auto network = networkOf({kChip});
    TestSession s(network);
    // Convert T answered by the seam never reaches the chip: it is not busy,
    // so its first read slot byte is not 0 but all ones.
    tmex::seam::failCall(Function::TMTouchByte, 1, 255, 0x44);
    QCOMPARE(int(s.access(rom(kChip))), 1);
    QCOMPARE(int(TMTouchByte(s.handle, 0x44)), 255);
    QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), 0xFF);

    // An injected start opens nothing, an injected end ends nothing.
    const long before = network.use_count();
    tmex::seam::failCall(Function::TMExtendedStartSession, 1, 77);
    QCOMPARE(int(TMExtendedStartSession(1, kPortTypeSimulated, nullptr)), 77);
    QCOMPARE(network.use_count(), before);
    tmex::seam::failCall(Function::TMEndSession, 1, 1);
    QCOMPARE(int(TMEndSession(s.handle)), 1);
    QCOMPARE(int(s.access(rom(kChip))), 1);
}

void TestDriverSeam::callsAreRecordedWithArgumentsAndResults()
{
    TestSession s(networkOf({kChip}));  // its start and set-up are recorded too
    tmex::seam::failCall(Function::TMTouchByte, 1, -12);
    s.select(rom(kChip));
    TMTouchByte(s.handle, 0xBE);
    TMOneWireLevel(s.handle, 0, 1, 0);
    TMEndSession(s.handle);
    TMEndSession(s.handle);

    const std::vector<tmex::seam::CallRecord> calls = tmex::seam::calls();
    struct Expected {
        Function f;
        std::vector<int32_t> args;
        int32_t result;
        bool injected;
    };
    const int32_t h = s.handle;
    const std::vector<Expected> expected = {
        {Function::TMExtendedStartSession, {1, 99}, h, false},
        {Function::TMSetup, {h}, 1, false},
        {Function::TMRom, {h, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}, 1, false},
        {Function::TMTouchByte, {h, 0xBE}, -12, true},
        {Function::TMOneWireLevel, {h, 0, 1, 0}, 1, false},
        {Function::TMEndSession, {h}, 1, false},
        {Function::TMEndSession, {h}, XINVALID_SESSION, false},
    };
    QCOMPARE(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        QCOMPARE(tmex::seam::functionName(calls[i].function),
                 tmex::seam::functionName(expected[i].f));
        QCOMPARE(calls[i].args, expected[i].args);
        QCOMPARE(calls[i].result, expected[i].result);
        QCOMPARE(calls[i].injected, expected[i].injected);
    }
}

void TestDriverSeam::aTestNetworkServesSessionsStartedAfterIt()
{
    const char other[] = "A600.000A.1B2C.3D28";
    TestSession first(networkOf({kChip}), 7);
    TestSession second(networkOf({other}), 7);
    QCOMPARE(int(first.strongAccess(rom(kChip))), 1);
    QCOMPARE(int(first.strongAccess(rom(other))), 0);
    QCOMPARE(int(second.strongAccess(rom(other))), 1);
    QCOMPARE(int(second.strongAccess(rom(kChip))), 0);

    // A built-in port can be replaced too.
    TestSession demo(networkOf({}), 99);
    QCOMPARE(int(demo.access(rom(kChip))), 0);
}

void TestDriverSeam::resetEndsSessionsAndForgetsEverything()
{
    TestSession s(networkOf({kChip}), 7);
    tmex::seam::failCall(Function::TMSetup, 1, 0, std::nullopt, 100);
    tmex::seam::reset();
    QCOMPARE(int(TMSetup(s.handle)), int(XINVALID_SESSION));
    QCOMPARE(tmex::seam::calls().size(), size_t(1));  // only the call just made
    QVERIFY(!tmex::seam::calls()[0].injected);
    int32_t h = 1;
    capturedStderr([&] { h = TMExtendedStartSession(7, kPortTypeSimulated, nullptr); });
    QVERIFY2(h <= 0, "port 7's test network should be gone");
}

QTEST_GUILESS_MAIN(TestDriverSeam)
#include "tst_driver_seam.moc"
