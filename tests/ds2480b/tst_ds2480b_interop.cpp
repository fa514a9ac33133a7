// The emulator against programs written for real DS2480B adapters:
// digitemp_DS9097U and OWFS's owserver with owdir and owread must find the
// emulated thermometers and read their temperatures. Each test runs the
// emulator executable on its own pseudo-terminal, in its own folder, with
// bounded waits, and stops every program it started.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/free_port.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/transport/port_paths.h"

namespace {

// The thermometers on the emulated line: ID as the program's box takes
// it, the name the other programs give it, the temperature set.
struct Chip {
    const char *chipId;
    const char *owName;
    const char *romHex;
    double celsius;
};
const Chip kChips[] = {
    {"8300.0007.5A3C.2128", "28.213C5A070000", "28213C5A07000083", 25.0625},
    {"0F00.0802.A1B7.E410", "10.E4B7A1020800", "10E4B7A10208000F", -10.5},
};

QString need(const char *program, const char *package)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        qWarning("%s is not installed (Debian package %s; scripts/install-deps.sh installs it)",
                 program, package);
    return path;
}

void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// The emulator, started with kChips, its terminal's path read from its
// first line of output.
struct Emulator {
    QProcess process;
    QString path;

    // `traceFile`: the emulator's record of every byte, kept for a failure.
    bool start(const QString &traceFile = QString(), const QStringList &more = QStringList())
    {
        QStringList args = more;
        if (!traceFile.isEmpty()) {
            args << "--trace";
            process.setStandardErrorFile(traceFile);
        }
        for (const Chip &c : kChips)
            args << "--thermometer" << QString("%1:%2").arg(c.chipId).arg(c.celsius);
        process.start(DS2480B_EMULATOR, args);
        if (!process.waitForStarted(5000))
            return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(5000))
                return false;
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !path.isEmpty();
    }
    // Sends a command line and waits for its "ok" line.
    bool command(const char *line)
    {
        process.write(QByteArray(line) + "\n");
        const QByteArray ok = QByteArray("ok ") + line;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            while (process.canReadLine())
                if (process.readLine().trimmed() == ok)
                    return true;
            process.waitForReadyRead(500);
        }
        return false;
    }
    ~Emulator()
    {
        if (process.state() != QProcess::NotRunning)
            process.write("quit\n");
        if (!process.waitForFinished(3000))
            stop(process);
    }
};

// Runs a program to its end within `ms`; its standard output, or a null
// string when it failed or took too long.
QString run(const QString &program, const QStringList &args, const QString &dir, int ms = 30000,
            bool quiet = false)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        stop(p);
        qWarning("%s did not finish in %d ms", qPrintable(program), ms);
        return QString();
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (!quiet)
            qWarning("%s failed: %s %s", qPrintable(program), qPrintable(out),
                     p.readAllStandardError().constData());
        return QString();
    }
    return out;
}

// A child process that is stopped however the test ends.
struct Child : QProcess {
    ~Child() override { stop(*this); }
};

}  // namespace

class TestDs2480bInterop : public QObject {
    Q_OBJECT

private slots:
    void digitempFindsAndReadsTheThermometers()
    {
        const QString digitemp = need("digitemp_DS9097U", "digitemp");
        if (digitemp.isEmpty())
            QSKIP("digitemp_DS9097U is missing: install the Debian package digitemp");
        QTemporaryDir dir;
        Emulator emulator;
        QVERIFY(emulator.start());

        const QString init = run(digitemp, {"-s", emulator.path, "-i", "-c", "rc"}, dir.path());
        QVERIFY2(!init.isNull(), "digitemp -i failed");
        for (const Chip &c : kChips)
            QVERIFY2(init.contains(c.romHex), qPrintable(init));

        const QString read = run(digitemp, {"-c", "rc", "-a", "-q", "-o", "%R %.4C"}, dir.path());
        QVERIFY2(!read.isNull(), "digitemp -a failed");
        for (const Chip &c : kChips) {
            const QRegularExpression line(QString(c.romHex) + " (-?[0-9.]+)");
            const auto m = line.match(read);
            QVERIFY2(m.hasMatch(), qPrintable(read));
            QCOMPARE(m.captured(1).toDouble(), c.celsius);
        }
    }

    // The executable's own controls: faults, unplug and replug behind a
    // stable link, as a user trying the serial path would use them.
    void emulatorCommandsTakeEffect()
    {
        QTemporaryDir dir;
        Emulator emulator;
        const QString link = dir.filePath("ttyDS2480B");
        QVERIFY(emulator.start(QString(), {"--link", link}));
        QCOMPARE(emulator.path, link);
        tmex::transport::setPortDevicePath(44, link.toStdString());
        tmex::client::Session s(44, kPortTypeDs2480b);
        QVERIFY(s.started());
        QCOMPARE(int(s.setup()), 1);
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), 1);
        QVERIFY(emulator.command("mute"));
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), int(BCOM_FAILURE));
        QVERIFY(emulator.command("none"));
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), 1);
        QVERIFY(emulator.command("unplug"));
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), int(BCOM_FAILURE));
        QVERIFY(emulator.command("replug"));
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), 1);
        s.end();
        tmex::transport::setPortDevicePath(44, "");
    }

    void owserverListsAndReadsTheThermometers()
    {
        const QString owserver = need("owserver", "owserver");
        const QString owdir = need("owdir", "ow-shell");
        const QString owread = need("owread", "ow-shell");
        if (owserver.isEmpty() || owdir.isEmpty() || owread.isEmpty())
            QSKIP(
                "owserver, owdir or owread is missing: install the Debian packages owserver "
                "and ow-shell");
        QTemporaryDir dir;
        Emulator emulator;
        const QString trace = dir.filePath("emulator-trace.txt");
        QVERIFY(emulator.start(trace));
        const QString server = QString("127.0.0.1:%1").arg(freeLoopbackPort());
        Child ows;
        ows.setWorkingDirectory(dir.path());

        // The server needs a moment to find the adapter and listen. Uncached
        // listings, so a listing made while it was still starting up (and
        // cached by it) cannot hide a chip. On a loaded machine the
        // pseudo-terminal can lose owserver's first byte (the timing byte,
        // written and flushed at once), and owserver then gives up on the
        // adapter for good; a real adapter would lose nothing. So a server
        // that has found no chip is started again, a bounded number of times.
        QString listing;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {  // a fresh adapter too, that waits for its timing byte
                stop(ows);
                stop(emulator.process);
                QVERIFY(emulator.start(trace));
            }
            ows.start(owserver, {"--foreground", "-d", emulator.path, "-p", server});
            QVERIFY(ows.waitForStarted(5000));
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 15000) {
                listing = run(owdir, {"-s", server, "/uncached"}, dir.path(), 10000, true);
                if (listing.contains(kChips[0].owName) && listing.contains(kChips[1].owName))
                    break;
                QTest::qWait(200);
            }
            if (listing.contains(kChips[0].owName) && listing.contains(kChips[1].owName))
                break;
            qWarning("owserver found no chip in 15 s (attempt %d); starting it again", attempt + 1);
        }
        for (const Chip &c : kChips) {
            if (!listing.contains(c.owName)) {
                QFile f(trace);
                f.open(QIODevice::ReadOnly);
                qWarning("the emulator's trace:\n%s", f.readAll().right(3000).constData());
            }
            QVERIFY2(listing.contains(c.owName), qPrintable(listing));
        }
        for (const Chip &c : kChips) {
            const QString t =
                run(owread, {"-s", server, QString("/uncached/%1/temperature").arg(c.owName)},
                    dir.path());
            QVERIFY2(!t.isNull(), c.owName);
            QCOMPARE(t.trimmed().toDouble(), c.celsius);
        }
    }
};

QTEST_GUILESS_MAIN(TestDs2480bInterop)
#include "tst_ds2480b_interop.moc"
