// When the port cannot be opened: the failure box says why, the close does
// not save the failing port (so the next start works), the command line
// picks a port for one start, and [Port Devices] gives a port a device.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/qvr264u1.h"
#include "app/start_options.h"
#include "tests/support/captured_stderr.h"
#include "tests/support/gui/program_fixture.h"

using namespace gui_test;
using tmex::seam::Function;

namespace {

QByteArray settingsFile(const QByteArray &port, const QByteArray &type, const QByteArray &more = {})
{
    return "[Port]\r\nNumber=" + port + "\r\nAdapterType=" + type
           + "\r\n\r\n[Chip]\r\nID-Chip A=" + QByteArray(kB20Id) + "\r\n" + more;
}

// The (port, type) pairs the session starts were made on.
QList<QPair<int, int>> starts()
{
    QList<QPair<int, int>> out;
    for (const auto &c : callsOf(tmex::seam::calls(), Function::TMExtendedStartSession))
        out << qMakePair(int(c.args[0]), int(c.args[1]));
    return out;
}

const QString kLockOutHint = QStringLiteral(
    "The settings file keeps this adapter type and port number. To start once on others, run "
    "for example: qvr264 --adapter-type 99 --port 99");

}  // namespace

class TestPortFailures : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetStartOptions(TStartOptions{}); }

    void failureBoxSaysWhy_data();
    void failureBoxSaysWhy();
    void aFailingPortTypedIsNotSaved();
    void aTypoQuitBeforeTryingIsGotPast();
    void commandLinePort_data();
    void commandLinePort();
    void unusablePortDevicesAreNamedAndKept();
};

void TestPortFailures::failureBoxSaysWhy_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("why");  // a pattern the informative text matches whole
    // The one line standard error gets, after the name of the binary saying
    // it (the driver says a failed start under the running binary's name).
    QTest::addColumn<QString>("err");
    const QString start = QStringLiteral("Call of TMExtendedStartSession failed. Shutting down.");
    QTest::newRow("unknown adapter type")
        << settingsFile("1", "7") << start
        << "This driver has no adapter type 7 \\(it has 5 DS2480B serial adapter, .*99 simulated "
           "1-Wire network\\)\\."
        << "cannot open adapter type 7 port 1: this driver has no adapter type 7 .*";
    QTest::newRow("simulated port it lacks")
        << settingsFile("50", "99") << start << "The simulated adapter has ports 96 to 99\\."
        << "cannot open adapter type 99 port 50: the simulated adapter has ports 96 to 99";
    QTest::newRow("serial port number naming no device")
        << settingsFile("400", "5") << start
        << "Adapter type 5 has no port 400 \\(port numbers: .*\\); the README's port table lists "
           "them\\."
        << "cannot open adapter type 5 port 400: adapter type 5 has no port 400 .*";
    QTest::newRow("device of [Port Devices] missing")
        << settingsFile("44", "5", "\r\n[Port Devices]\r\n44=/nonexistent/ttyQ\r\n") << start
        << "Cannot open /nonexistent/ttyQ: No such file or directory\\. Is the adapter plugged "
           "in\\? "
           "\"dmesg\" after plugging it in shows which device appeared; the README's port table "
           "gives its port number\\."
        << "cannot open adapter type 5 on /nonexistent/ttyQ: cannot open /nonexistent/ttyQ: No "
           "such file or directory\\. .*";
    QTest::newRow("shorted line")
        << settingsFile("97", "99") << QStringLiteral("Call of TMSetup failed. Shutting down.")
        << "The 1-Wire line is shorted: check the wiring between the adapter and the chips\\."
        << "adapter type 99 port 97: the 1-Wire line is shorted: check the wiring between the "
           "adapter and the chips";
}

void TestPortFailures::failureBoxSaysWhy()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, box);
    QFETCH(QString, why);
    QFETCH(QString, err);
    ProgramFixture fx;
    ProgramFixture::writeSettings(settings);
    fx.start(/*activate=*/false);
    const QString said = QString::fromStdString(testsupport::capturedStderr([&] {
        fx.activateMain();
        QTRY_COMPARE(fx.closedCount, 1);
    }));
    QCOMPARE(fx.closedCount, 1);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern("[a-z_0-9]+: " + err + "\n"))
                 .match(said)
                 .hasMatch(),
             qPrintable(said));
    QCOMPARE(fx.boxes.texts, QStringList{box});
    const QString shown = fx.boxes.informativeTexts.value(0);
    // The failing values came from the file, which the close keeps: the box
    // says how to get past them.
    const QString reason = shown.section(QStringLiteral("\n\n"), 0, 0);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(why)).match(reason).hasMatch(),
             qPrintable(shown));
    QCOMPARE(shown, reason + QStringLiteral("\n\n") + kLockOutHint);
}

// The lock-out as a user meets it: a typo in the port box, the failure, the
// close; the next start must open the port that worked.
void TestPortFailures::aFailingPortTypedIsNotSaved()
{
    QByteArray saved;
    {
        ProgramFixture fx;
        ProgramFixture::writeSettings(settingsFile("99", "99"));
        fx.start();
        fx.form->ePortNum->selectAll();
        QTest::keyClicks(fx.form->ePortNum, QStringLiteral("50"));
        fx.form->eWaitBetweenHalvesOfTtureRead->selectAll();
        QTest::keyClicks(fx.form->eWaitBetweenHalvesOfTtureRead, QStringLiteral("1600"));
        fx.activateReadings();
        fx.activateMain();
        QTRY_COMPARE(fx.closedCount, 1);
        QCOMPARE(fx.boxes.texts, QStringList{QStringLiteral(
                                     "Call of TMExtendedStartSession failed. Shutting down.")});
        QCOMPARE(starts(), (QList<QPair<int, int>>{{99, 99}, {50, 99}}));
        saved = ProgramFixture::readSettings();
    }
    // Everything else is saved as it stood.
    QVERIFY2(saved.contains("Number=99\r\nAdapterType=99\r\n"), saved.constData());
    QVERIFY2(saved.contains("Tture Conversion Allowance=1600\r\n"), saved.constData());

    ProgramFixture fx;
    ProgramFixture::writeSettings(saved);
    fx.start();
    QCOMPARE(fx.closedCount, 0);
    QVERIFY(fx.boxes.texts.isEmpty());
    QCOMPARE(starts(), (QList<QPair<int, int>>{{99, 99}}));
}

// A typo followed by Quit is saved untried; the next start fails on the
// file's own port and keeps it, so only the command line gets past it.
void TestPortFailures::aTypoQuitBeforeTryingIsGotPast()
{
    QByteArray saved;
    // Each start reads what the one before saved.
    const auto nextStart = [&saved](ProgramFixture &fx, bool activate) {
        ProgramFixture::writeSettings(saved);
        fx.start(activate);
    };
    {
        ProgramFixture fx;
        ProgramFixture::writeSettings(settingsFile("99", "99"));
        fx.start();
        fx.form->ePortNum->selectAll();
        QTest::keyClicks(fx.form->ePortNum, QStringLiteral("50"));
        fx.form->buQuit->click();
        QTRY_COMPARE(fx.closedCount, 1);
        saved = ProgramFixture::readSettings();
    }
    {
        ProgramFixture fx;
        nextStart(fx, false);
        fx.activateMain();
        QTRY_COMPARE(fx.closedCount, 1);
        QVERIFY2(fx.boxes.informativeTexts.value(0).endsWith(kLockOutHint),
                 qPrintable(fx.boxes.informativeTexts.value(0)));
        saved = ProgramFixture::readSettings();
        QVERIFY2(saved.contains("Number=50\r\nAdapterType=99\r\n"), saved.constData());
    }
    TStartOptions options;
    options.sPortNum = QStringLiteral("99");
    SetStartOptions(options);
    {
        ProgramFixture fx;
        nextStart(fx, true);
        QVERIFY(fx.boxes.texts.isEmpty());
        fx.form->close();
        QTRY_COMPARE(fx.closedCount, 1);
        saved = ProgramFixture::readSettings();
    }
    SetStartOptions(TStartOptions{});
    ProgramFixture fx;
    nextStart(fx, true);
    QCOMPARE(fx.closedCount, 0);
    QVERIFY(fx.boxes.texts.isEmpty());
    QCOMPARE(starts(), (QList<QPair<int, int>>{{99, 99}}));
}

void TestPortFailures::commandLinePort_data()
{
    QTest::addColumn<QString>("port");  // --port
    QTest::addColumn<QString>("type");  // --adapter-type; empty: not given
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("savedPort");  // Number and AdapterType after the close
    QTest::newRow("works: used and saved")
        << "99"
        << "" << true << QByteArray("Number=99\r\nAdapterType=99\r\n");
    QTest::newRow("both given") << "99"
                                << "99" << true << QByteArray("Number=99\r\nAdapterType=99\r\n");
    QTest::newRow("fails: the file's port kept")
        << "50"
        << "" << false << QByteArray("Number=98\r\nAdapterType=99\r\n");
    QTest::newRow("type fails: the file's kept")
        << ""
        << "7" << false << QByteArray("Number=98\r\nAdapterType=99\r\n");
}

void TestPortFailures::commandLinePort()
{
    QFETCH(QString, port);
    QFETCH(QString, type);
    QFETCH(bool, opens);
    QFETCH(QByteArray, savedPort);
    TStartOptions options;
    if (!port.isEmpty())
        options.sPortNum = port;
    if (!type.isEmpty())
        options.sAdapterType = type;
    SetStartOptions(options);
    ProgramFixture fx;
    ProgramFixture::writeSettings(settingsFile("98", "99"));
    fx.start(/*activate=*/false);
    fx.activateMain();
    if (opens) {
        QTRY_COMPARE(starts().size(), 1);
        QCOMPARE(starts()[0], qMakePair(port.toInt(), type.isEmpty() ? 99 : type.toInt()));
        fx.form->close();
    }
    QTRY_COMPARE(fx.closedCount, 1);
    QCOMPARE(fx.boxes.texts.size(), opens ? 0 : 1);
    // The file's values, which the close keeps, did not fail: no way out
    // to show.
    if (!opens)
        QVERIFY2(!fx.boxes.informativeTexts.value(0).contains(kLockOutHint),
                 qPrintable(fx.boxes.informativeTexts.value(0)));
    const QByteArray saved = ProgramFixture::readSettings();
    QVERIFY2(saved.contains(savedPort), saved.constData());
}

void TestPortFailures::unusablePortDevicesAreNamedAndKept()
{
    const QByteArray file = settingsFile(
        "99", "99",
        "\r\n[Port Devices]\r\n; mine\r\n7x=/dev/ttyUSB0\r\n8=ttyUSB0\r\n9=/dev/ttyUSB9\r\n");
    ProgramFixture fx;
    ProgramFixture::writeSettings(file);
    fx.start();
    QCOMPARE(fx.boxes.texts.size(), 1);
    QCOMPARE(
        fx.boxes.informativeTexts[0],
        QStringLiteral("7x=/dev/ttyUSB0: the port number must be a whole number from 0 to 32767\n"
                       "8=ttyUSB0: the device must be a full path, starting with /"));
    fx.form->close();
    QTRY_COMPARE(fx.closedCount, 1);
    const QByteArray saved = ProgramFixture::readSettings();
    QVERIFY2(
        saved.endsWith(
            "[Port Devices]\r\n; mine\r\n7x=/dev/ttyUSB0\r\n8=ttyUSB0\r\n9=/dev/ttyUSB9\r\n\r\n"
            "[Timings]\r\nTture Conversion Allowance=0\r\n\r\n[View]\r\nShow Raw Values=Yes\r\n"),
        saved.constData());
}

QTEST_MAIN(TestPortFailures)
#include "tst_port_failures.moc"
