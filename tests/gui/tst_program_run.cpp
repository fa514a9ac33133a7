// The program's own run, as main() starts it: it activates its main window
// itself, and it ends once the main window has closed and control is back in
// the event loop, also when the close came inside a reading's pause.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/program_run.h"
#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/support/gui/program_fixture.h"

using namespace gui_test;
using tmex::seam::Function;

namespace {

// Ends a run that does not end by itself, so that a fault fails the test
// instead of hanging it.
constexpr int kWatchdogMs = 20000;
constexpr int kWatchdogExitCode = 99;

class Watchdog {
public:
    Watchdog()
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout,
                         [] { QCoreApplication::exit(kWatchdogExitCode); });
        timer_.start(kWatchdogMs);
    }

private:
    QTimer timer_;
};

bool waitForFirstActivation()
{
    QElapsedTimer t;
    t.start();
    while (!(qvr264f1 && paneLines(qvr264f1->meMsgs).size() >= 2)) {
        if (t.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

class TestProgramRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void quitInsideAReadingEndsTheRunAfterTheReading();
    void failedStartEndsTheRun_data();
    void failedStartEndsTheRun();
};

void TestProgramRun::init()
{
    tmex::seam::reset();
    tmex::seam::useNetwork(99, makeTestNetwork(25.0625));
    ProgramFixture::removeSettings();
}

void TestProgramRun::cleanup()
{
    tmex::seam::reset();
    ProgramFixture::removeSettings();
}

void TestProgramRun::quitInsideAReadingEndsTheRunAfterTheReading()
{
    CHECKED(
        ProgramFixture::writeSettings("[Chip]\r\nID-Chip A=8300.0007.5A3C.2128\r\n"
                                      "[Timings]\r\nTture Conversion Allowance=0\r\n"));
    bool activated = false;
    bool readingReturned = false;
    bool endedInsideTheReading = true;
    QImage icon;
    QTimer::singleShot(0, [&] {
        activated = waitForFirstActivation();
        if (!activated)
            return;
        icon = qvr264f1->windowIcon().pixmap(64, 64).toImage();
        // Handled in the reading's first pause.
        QMetaObject::invokeMethod(qvr264f1->buQuit, "click", Qt::QueuedConnection);
        qvr264f1->TakeAndDisplayReading();
        readingReturned = true;
        // Still here: the run ends only when this handler has returned.
        endedInsideTheReading = qvr264f1 == nullptr;
    });
    Watchdog watchdog;

    const int rc = RunProgram();

    QCOMPARE(rc, 0);
    QVERIFY(activated);
    // The window shows the program's own icon: the thermometer's red bulb
    // and a bar of the graph where the picture has them.
    QCOMPARE(icon.size(), QSize(64, 64));
    QCOMPARE(icon.pixelColor(17, 48).name(), QStringLiteral("#c8342b"));
    QCOMPARE(icon.pixelColor(40, 16).name(), QStringLiteral("#2f6db5"));
    QVERIFY(icon.pixelColor(1, 1).alpha() < 255);  // outside the rounded frame
    QVERIFY(readingReturned);
    QVERIFY(!endedInsideTheReading);
    QVERIFY(qvr264f1 == nullptr);
    QVERIFY(ReadingsF1 == nullptr);
    const auto calls = tmex::seam::calls();
    QCOMPARE(int(callsOf(calls, Function::TMExtendedStartSession).size()), 1);
    QCOMPARE(int(callsOf(calls, Function::TMEndSession).size()), 1);
    QVERIFY(
        ProgramFixture::readSettings().startsWith("[Chip]\r\nID-Chip A=8300.0007.5A3C.2128\r\n"));
}

void TestProgramRun::failedStartEndsTheRun_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("sessionEnded");
    QTest::newRow("no such port") << QByteArray("50")
                                  << "Call of TMExtendedStartSession failed. Shutting down."
                                  << false;
    QTest::newRow("shorted line") << QByteArray("97") << "Call of TMSetup failed. Shutting down."
                                  << true;
}

// A script tells a failed start from a good run by the exit status.
void TestProgramRun::failedStartEndsTheRun()
{
    QFETCH(QByteArray, port);
    QFETCH(QString, box);
    QFETCH(bool, sessionEnded);
    CHECKED(ProgramFixture::writeSettings("[Port]\r\nNumber=" + port + "\r\n"));
    BoxCatcher boxes;
    Watchdog watchdog;

    const int rc = RunProgram();

    QCOMPARE(rc, 1);
    QCOMPARE(boxes.texts, QStringList{box});
    QCOMPARE(callsOf(tmex::seam::calls(), Function::TMEndSession).empty(), !sessionEnded);
    QVERIFY(ProgramFixture::readSettings().startsWith("[Port]\r\nNumber=" + port
                                                      + "\r\nAdapterType=99\r\n"));
}

QTEST_MAIN(TestProgramRun)
#include "tst_program_run.moc"
