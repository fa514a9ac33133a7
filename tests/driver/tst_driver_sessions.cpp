// Sessions: starting, sharing a port, ending, and the rules every call
// follows for closed handles and ports not yet set up.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QtTest>

#include "tests/support/driver/driver_test_helpers.h"
#include "tmexdriver/api/tmex_extensions.h"

using namespace drivertest;

Q_DECLARE_METATYPE(std::optional<int>)

class TestDriverSessions : public QObject {
    Q_OBJECT
private slots:
    void init() { tmex::seam::reset(); }
    void cleanupTestCase() { tmex::seam::reset(); }

    void builtInPortsStartAndSetUp_data();
    void builtInPortsStartAndSetUp();
    void startFailsWithAMessage_data();
    void startFailsWithAMessage();
    void aRepeatedFailureIsSaidOnceAndItsEndOnce();
    void failuresKeepTheirReason_data();
    void failuresKeepTheirReason();
    void aWorkingStartAndSetUpClearTheReasons();
    void sessionsOnOnePortShareItUntilTheLastEnds();
    void endingOneSessionLeavesTheOthers();
    void aSetUpWaitsForAnotherSessionsTransaction();
    void callsWithAHandleNotOpenAreRefused_data();
    void callsWithAHandleNotOpenAreRefused();
    void networkCallsWaitForASuccessfulSetup();
    void oneWireLevel_data();
    void oneWireLevel();
    void strongPullupEndsAtTheNextTimeSlot();
};

void TestDriverSessions::builtInPortsStartAndSetUp_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("access");  // TMAccess with the demo chip as current device
    QTest::newRow("99 demo") << 99 << int(kSetupOk) << 1;
    QTest::newRow("98 empty") << 98 << int(kSetupOk) << 0;
    QTest::newRow("97 shorted") << 97 << int(kSetupShorted) << int(BPORT_NOT_INITIALIZED);
    QTest::newRow("96 parasite") << 96 << int(kSetupOk) << 1;
}

void TestDriverSessions::builtInPortsStartAndSetUp()
{
    QFETCH(int, port);
    QFETCH(int, setup);
    QFETCH(int, access);
    const int32_t h = TMExtendedStartSession(int16_t(port), kPortTypeSimulated, nullptr);
    QVERIFY(h > 0);
    QCOMPARE(int(TMSetup(h)), setup);
    std::vector<char> buffer(kTmexStateBufferSize);
    int16_t words[10] = {0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83};
    QCOMPARE(int(TMRom(h, buffer.data(), words)), 1);
    QCOMPARE(int(TMAccess(h, buffer.data())), access);
    QCOMPARE(int(TMEndSession(h)), 1);
}

void TestDriverSessions::startFailsWithAMessage_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("reservedSet");
    QTest::addColumn<QString>("message");
    QTest::newRow("simulated port it lacks") << 50 << 99 << false
                                             << "tst_driver_sessions: cannot open adapter type 99 "
                                                "port 50: the simulated adapter has ports "
                                                "96 to 99\n";
    QTest::newRow("negative port number")
        << -1 << 99 << false
        << "tst_driver_sessions: cannot open adapter type 99 port "
           "-1: the simulated adapter has ports 96 to 99\n";
    QTest::newRow("unknown adapter type")
        << 1 << 7 << false << "adapter type 7 port 1: this driver has no adapter type 7";
    QTest::newRow("reserved pointer not null")
        << 99 << 99 << true << "the third argument must be null";
}

void TestDriverSessions::startFailsWithAMessage()
{
    QFETCH(int, port);
    QFETCH(int, type);
    QFETCH(bool, reservedSet);
    QFETCH(QString, message);
    int dummy = 0;
    int32_t h = 1;
    const std::string err = capturedStderr([&] {
        h = TMExtendedStartSession(int16_t(port), int16_t(type), reservedSet ? &dummy : nullptr);
    });
    QVERIFY2(h <= 0, "the start should fail");
    QVERIFY2(QString::fromStdString(err).contains(message), err.c_str());
    QCOMPARE(int(std::count(err.begin(), err.end(), '\n')), 1);
}

void TestDriverSessions::aRepeatedFailureIsSaidOnceAndItsEndOnce()
{
    QStringList said;
    tmex::setLogHook([&](const std::string &line) { said << QString::fromStdString(line); });
    auto start = [](int16_t port) {
        const int32_t h = TMExtendedStartSession(port, kPortTypeSimulated, nullptr);
        if (h > 0)
            TMEndSession(h);
        return h > 0;
    };
    const std::string err = capturedStderr([&] {
        for (int i = 0; i < 5; ++i)
            QVERIFY(!start(60));
        QVERIFY(!start(61));  // another port is another fault
        tmex::seam::useNetwork(60, networkOf({QStringLiteral("8300.0007.5A3C.2128")}));
        QVERIFY(start(60));
        QVERIFY(start(60));
        QVERIFY(start(98));  // never failed here: nothing to say
    });
    const QStringList expected{
        QStringLiteral(
            "cannot open adapter type 99 port 60: the simulated adapter has ports 96 to 99"),
        QStringLiteral(
            "cannot open adapter type 99 port 61: the simulated adapter has ports 96 to 99"),
        QStringLiteral("adapter type 99 port 60 opens again")};
    QCOMPARE(said.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    QCOMPARE(err, std::string());  // the hook took every line

    // Without a hook the lines go to standard error again; a fault that
    // ended and came back is said again.
    tmex::setLogHook(nullptr);
    tmex::seam::reset();
    const std::string again = capturedStderr([&] { QVERIFY(!start(60)); });
    QVERIFY2(
        QString::fromStdString(again).endsWith(QStringLiteral(
            ": cannot open adapter type 99 port 60: the simulated adapter has ports 96 to 99\n")),
        again.c_str());
}

void TestDriverSessions::failuresKeepTheirReason_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");   // given to the port first; "pty": a silent terminal
    QTest::addColumn<bool>("startFails");  // false: the set-up fails
    QTest::addColumn<QString>("reason");   // a pattern the reason matches
    QTest::newRow("unknown adapter type")
        << 7 << 1 << "" << true
        << "^this driver has no adapter type 7 \\(it has 5 DS2480B serial adapter, .*99 simulated";
    QTest::newRow("simulated port it lacks")
        << 99 << 50 << "" << true << "^the simulated adapter has ports 96 to 99$";
    QTest::newRow("serial port number naming nothing")
        << 5 << 400 << "" << true
        << "^adapter type 5 has no port 400 .*300-399 for /dev/ttyAMA0-99.*README's port table";
    QTest::newRow("serial device missing") << 5 << 44 << "/nonexistent/ttyX" << true
                                           << "^cannot open /nonexistent/ttyX: No such file or "
                                              "directory\\. Is the adapter plugged in\\?";
    QTest::newRow("not a serial device")
        << 5 << 44 << "/dev/null" << true << "^/dev/null is not a serial device";
    QTest::newRow("no adapter answers")
        << 5 << 44 << "pty" << false
        << "^no adapter answered on /dev/pts/\\d+: check that the adapter is plugged in";
    QTest::newRow("shorted line") << 99 << 97 << "" << false
                                  << "^the 1-Wire line is shorted: check the wiring";
}

void TestDriverSessions::failuresKeepTheirReason()
{
    QFETCH(int, type);
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(bool, startFails);
    QFETCH(QString, reason);
    int master = -1;
    if (device == "pty") {
        // A terminal nobody answers on: the adapter is not there.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        device = QString::fromLatin1(ptsname(master));
    }
    if (!device.isEmpty())
        tmex::setPortDevice(int16_t(port), device.toStdString());
    int32_t h = 0;
    capturedStderr([&] { h = TMExtendedStartSession(int16_t(port), int16_t(type), nullptr); });
    tmex::setPortDevice(int16_t(port), "");
    QString why;
    if (startFails) {
        QVERIFY(h <= 0);
        why = QString::fromStdString(tmex::startFailureReason());
    } else {
        QVERIFY(h > 0);
        QVERIFY(TMSetup(h) != kSetupOk);
        why = QString::fromStdString(tmex::setupFailureReason());
        TMEndSession(h);
    }
    if (master >= 0)
        ::close(master);
    QVERIFY2(QRegularExpression(reason).match(why).hasMatch(), qPrintable(why));
}

void TestDriverSessions::aWorkingStartAndSetUpClearTheReasons()
{
    const int32_t shorted = TMExtendedStartSession(97, kPortTypeSimulated, nullptr);
    TMSetup(shorted);
    capturedStderr([] { TMExtendedStartSession(50, kPortTypeSimulated, nullptr); });
    QVERIFY(!tmex::startFailureReason().empty() && !tmex::setupFailureReason().empty());
    const int32_t h = TMExtendedStartSession(99, kPortTypeSimulated, nullptr);
    QCOMPARE(tmex::startFailureReason(), std::string());
    QCOMPARE(int(TMSetup(h)), int(kSetupOk));
    QCOMPARE(tmex::setupFailureReason(), std::string());
    TMEndSession(h);
    TMEndSession(shorted);
}

void TestDriverSessions::sessionsOnOnePortShareItUntilTheLastEnds()
{
    auto network = networkOf({"8300.0007.5A3C.2128"});
    tmex::seam::useNetwork(5, network);
    const long idle = network.use_count();  // the test's and the seam's

    const int32_t a = TMExtendedStartSession(5, kPortTypeSimulated, nullptr);
    const int32_t b = TMExtendedStartSession(5, kPortTypeSimulated, nullptr);
    QVERIFY(a > 0 && b > 0 && a != b);
    QCOMPARE(network.use_count(), idle + 1);  // one opened link for both

    QCOMPARE(int(TMEndSession(a)), 1);
    QCOMPARE(network.use_count(), idle + 1);
    QCOMPARE(int(TMSetup(b)), int(kSetupOk));
    QCOMPARE(int(TMEndSession(b)), 1);
    QCOMPARE(network.use_count(), idle);  // released with the last session
}

void TestDriverSessions::endingOneSessionLeavesTheOthers()
{
    TestSession a(networkOf({"8300.0007.5A3C.2128"}), 5);
    const int32_t b = TMExtendedStartSession(5, kPortTypeSimulated, nullptr);
    QCOMPARE(int(TMSetup(b)), int(kSetupOk));
    QCOMPARE(int(TMEndSession(b)), 1);
    QCOMPARE(int(TMEndSession(b)), int(XINVALID_SESSION));
    QCOMPARE(int(a.access(rom("8300.0007.5A3C.2128"))), 1);
}

// The window sets a new session up at every activation, which may come in
// the pauses of a reading on another session of the same port.
void TestDriverSessions::aSetUpWaitsForAnotherSessionsTransaction()
{
    auto network = networkOf({"8300.0007.5A3C.2128"});
    TestSession a(network, 5);
    const Rom chip = rom("8300.0007.5A3C.2128");
    QCOMPARE(int(a.access(chip)), 1);
    QCOMPARE(int(TMTouchByte(a.handle, 0xBE)), 0xBE);
    tmex::ds18x20::Scratchpad pad{};
    pad[0] = uint8_t(TMTouchByte(a.handle, 0xFF));

    // In the middle of the reads: no reset, the reading goes on whole.
    const int32_t b = TMExtendedStartSession(5, kPortTypeSimulated, nullptr);
    QCOMPARE(int(TMSetup(b)), int(kSetupOk));
    for (size_t i = 1; i < pad.size(); ++i)
        pad[i] = uint8_t(TMTouchByte(b, 0xFF));
    QCOMPARE(tmex::ds18x20::checkScratchpad(pad), tmex::ds18x20::ScratchpadCheck::Good);

    // Between transactions a set-up is made at once and says what it
    // finds, as ever.
    network->setShorted(true);
    QCOMPARE(int(TMSetup(b)), int(kSetupShorted));
    network->setShorted(false);
    QCOMPARE(int(TMSetup(b)), int(kSetupOk));
    QCOMPARE(int(a.access(chip)), 1);
    QCOMPARE(int(TMEndSession(b)), 1);
}

void TestDriverSessions::callsWithAHandleNotOpenAreRefused_data()
{
    QTest::addColumn<std::optional<int>>("given");  // none: a handle just ended
    QTest::newRow("zero") << std::optional<int>(0);
    QTest::newRow("negative") << std::optional<int>(-5);
    QTest::newRow("never given") << std::optional<int>(12345);
    QTest::newRow("ended") << std::optional<int>();
}

void TestDriverSessions::callsWithAHandleNotOpenAreRefused()
{
    QFETCH(std::optional<int>, given);
    int32_t handle = given ? *given : 0;
    if (!given) {
        handle = TMExtendedStartSession(99, kPortTypeSimulated, nullptr);
        TMSetup(handle);
        TMEndSession(handle);
    }
    std::vector<char> buffer(kTmexStateBufferSize);
    int16_t words[10] = {};
    QCOMPARE(int(TMSetup(handle)), int(XINVALID_SESSION));
    QCOMPARE(int(TMRom(handle, buffer.data(), words)), int(XINVALID_SESSION));
    QCOMPARE(int(TMStrongAccess(handle, buffer.data())), int(XINVALID_SESSION));
    QCOMPARE(int(TMAccess(handle, buffer.data())), int(XINVALID_SESSION));
    QCOMPARE(int(TMTouchByte(handle, 0xFF)), int(XINVALID_SESSION));
    QCOMPARE(int(TMOneWireLevel(handle, kLevelOpSet, kLevelNormal, kPrimeImmediate)),
             int(XINVALID_SESSION));
    QCOMPARE(int(TMEndSession(handle)), int(XINVALID_SESSION));
}

void TestDriverSessions::networkCallsWaitForASuccessfulSetup()
{
    auto network = networkOf({"8300.0007.5A3C.2128"});
    network->setShorted(true);
    tmex::seam::useNetwork(5, network);
    const int32_t h = TMExtendedStartSession(5, kPortTypeSimulated, nullptr);
    std::vector<char> buffer(kTmexStateBufferSize);
    int16_t words[10] = {0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83};

    auto expectAll = [&](int expected) {
        QCOMPARE(int(TMStrongAccess(h, buffer.data())), expected);
        QCOMPARE(int(TMAccess(h, buffer.data())), expected);
        QCOMPARE(int(TMTouchByte(h, 0xCC)), expected == 1 ? 0xCC : expected);
        QCOMPARE(int(TMOneWireLevel(h, kLevelOpRead, 0, 0)), expected == 1 ? 0 : expected);
    };
    // TMRom only fills the state buffer, so it works before set-up.
    QCOMPARE(int(TMRom(h, buffer.data(), words)), 1);
    expectAll(BPORT_NOT_INITIALIZED);
    QCOMPARE(int(TMSetup(h)), int(kSetupShorted));
    expectAll(BPORT_NOT_INITIALIZED);  // a failed set-up does not count
    network->setShorted(false);
    QCOMPARE(int(TMSetup(h)), int(kSetupOk));
    expectAll(1);
}

void TestDriverSessions::oneWireLevel_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("prime");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("levelAfter");
    QTest::newRow("strong pull-up on") << 0 << 1 << 0 << 1 << 1;
    QTest::newRow("back to normal") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("read changes nothing") << 1 << 1 << 5 << 0 << 0;
    QTest::newRow("unknown operation") << 2 << 1 << 0 << int(BNO_SUCH_FUNCTION) << 0;
    QTest::newRow("unknown level") << 0 << 2 << 0 << int(BNO_SUCH_FUNCTION) << 0;
    QTest::newRow("prime other than immediate") << 0 << 1 << 1 << int(BNO_SUCH_FUNCTION) << 0;
}

void TestDriverSessions::oneWireLevel()
{
    QFETCH(int, operation);
    QFETCH(int, level);
    QFETCH(int, prime);
    QFETCH(int, result);
    QFETCH(int, levelAfter);
    TestSession s(networkOf({}));
    QCOMPARE(int(TMOneWireLevel(s.handle, int16_t(operation), int16_t(level), int16_t(prime))),
             result);
    QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpRead, 0, 0)), levelAfter);
}

void TestDriverSessions::strongPullupEndsAtTheNextTimeSlot()
{
    TestSession s(networkOf({"8300.0007.5A3C.2128"}));
    QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpSet, kLevelStrongPullup, 0)), 1);
    QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), 0xFF);
    QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpRead, 0, 0)), 0);
}

QTEST_GUILESS_MAIN(TestDriverSessions)
#include "tst_driver_sessions.moc"
