// qvr264-log run as a user runs it: from cron with --once, as a service
// stopped by SIGTERM, with bad options, and with the window program's
// settings file giving the network.
#include <algorithm>
#include <csignal>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/log/log_process.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_settings.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/transport/port_paths.h"

using namespace logtest;

namespace {

// Started, and its first line within 10 s.
bool saysALine(Child &child)
{
    return child.waitForStarted(5000)
           && waitUntil(
               [&] {
                   child.waitForReadyRead(50);
                   return child.canReadLine();
               },
               10000);
}

}  // namespace

class TestLogProgram : public QObject {
    Q_OBJECT

private slots:
    // Appending: the header goes only into the new file.
    void onceAppendsWithOneHeader()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("temps.csv");
        const QStringList args{"--adapter-type", "99", "--port", "99", "--once", "--output", file};
        QCOMPARE(runLog(args).exitCode, 0);
        QCOMPARE(runLog(args).exitCode, 0);
        const QStringList lines = fileLines(file);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QString("time,chip,kernel_name,celsius,status,alarm"));
        QCOMPARE(lines.filter("time,").size(), 1);
        const QRegularExpression line(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,[0-9A-F.]{19},[0-9a-f]{2}-[0-9a-"
            "f]{12},-?\\d+\\.\\d+,ok,(true|false)$");
        for (const QString &l : lines.mid(1))
            QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
        // The demo chips hold the factory thresholds, 70:75 °C: at 22.5 °C in alarm.
        QVERIFY(lines[1].contains("0F00.0802.A1B7.E410,10-000802a1b7e4,22.5000,ok,true"));
    }

    // --names as a user writes the file: the chips' names in the last column.
    void namesFromAFile()
    {
        QTemporaryDir dir;
        QFile names(dir.filePath("names"));
        QVERIFY(names.open(QIODevice::WriteOnly));
        names.write("# the demo network\n28-0000075a3c21 Living room\n");
        names.close();
        const Outcome o =
            runLog({"--adapter-type", "99", "--port", "99", "--once", "--names", names.fileName()});
        QCOMPARE(o.exitCode, 0);
        const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QString("time,chip,kernel_name,celsius,status,alarm,name"));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.filter(QRegularExpression("^[^,]+,8300\\.0007\\.5A3C\\.2128,28-0000075a3c21,"
                                                 "-?\\d+\\.\\d+,ok,true,Living room$"))
                         .size()
                     == 1,
                 qPrintable(o.out));
        QVERIFY2(lines.filter(QRegularExpression(",0F00\\.0802\\.A1B7\\.E410,.*,ok,true,$")).size()
                     == 1,
                 qPrintable(o.out));
    }

    void exitStatusesAndMessages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");  // on standard error, or standard output for 0
        QTest::addColumn<QString>("line");  // a line on standard output, for a run that read
        const QStringList sim{"--adapter-type", "99", "--once", "--port"};
        QTest::newRow("empty network")
            << (QStringList(sim) << "98") << 1 << "no thermometer found on the network"
            << "";
        QTest::newRow("chip not there") << (QStringList(sim) << "99"
                                                             << "--ids"
                                                             << "A600.000A.1B2C.3D28")
                                        << 1 << "is missing"
                                        << ",A600.000A.1B2C.3D28,28-00000a1b2c3d,,missing";
        QTest::newRow("shorted line")
            << (QStringList(sim) << "97") << 2 << "the 1-Wire line is shorted"
            << "";
        QTest::newRow("no such adapter type")
            << QStringList{"--adapter-type", "42", "--port", "1", "--once"} << 2
            << "adapter type 42 port 1"
            << "";
        QTest::newRow("bad option")
            << QStringList{"--interval", "soon"} << 2 << "--interval soon: is no number of seconds"
            << "";
        // A number past the limit is told the limit, not that it is none.
        QTest::newRow("interval past a year")
            << QStringList{"--interval", "1e9"} << 2
            << "--interval 1e9: is no number of seconds from 0.1 to 31622400 (366 days)"
            << "";
        QTest::newRow("rescan past a year")
            << QStringList{"--rescan", "99999999"} << 2
            << "--rescan 99999999: is no whole number of seconds from 0 to 31622400 (366 days)"
            << "";
        QTest::newRow("web server without a port") << QStringList{"--http", "localhost"} << 2
                                                   << "--http localhost: is no address to serve on"
                                                   << "";
        QTest::newRow("output not writable") << (QStringList(sim) << "99"
                                                                  << "--output"
                                                                  << "/proc/qvr264-no-such/x")
                                             << 2 << "cannot open /proc"
                                             << "";
        QTest::newRow("disk full") << (QStringList(sim) << "99"
                                                        << "--output"
                                                        << "/dev/full")
                                   << 1 << "cannot write to /dev/full: No space left on device"
                                   << "";
        // The demo chips convert at 12 bits, the DS18S20 always in 750 ms;
        // nothing is written before the refusal.
        QTest::newRow("interval shorter than the conversion")
            << QStringList{"--adapter-type", "99",  "--port",  "99",
                           "--interval",     "0.2", "--count", "3"}
            << 2
            << "qvr264-log: --interval 0.2 s is shorter than a conversion: thermometer "
               "0F00.0802.A1B7.E410 (10-000802a1b7e4) converts in 750 ms (a DS18S20 always "
               "takes that long), the slowest on the line; give an --interval of at least 0.75 s"
            << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--mqtt HOST[:PORT]"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "qvr264-log 1."
                                 << "";
    }
    void exitStatusesAndMessages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, said);
        QFETCH(QString, line);
        const Outcome o = runLog(args);
        QCOMPARE(o.exitCode, status);
        const QString where = status == 0 ? o.out : o.err;
        QVERIFY2(where.contains(said), qPrintable(o.err + o.out));
        QVERIFY2(o.out.contains(line), qPrintable(o.out));  // a failed read is a line too
        if (QByteArray(QTest::currentDataTag()).startsWith("interval"))
            QVERIFY2(o.out.isEmpty(), qPrintable(o.out));  // refused before any line
    }

    // Chips set to 9 bits (as qvr264-chip does) on the emulated DS2480B:
    // --interval 0.2 is kept, each cycle waiting 94 ms, not 750.
    void nineBitChipsAreReadFiveTimesASecond()
    {
        QTemporaryDir dir;
        const QString tty = dir.filePath("ttyDS2480B");
        Child emulator;
        emulator.start(DS2480B_EMULATOR,
                       {"--link", tty, "--thermometer", "8300.0007.5A3C.2128:21.5", "--thermometer",
                        "A600.000A.1B2C.3D28:23"});
        QVERIFY(saysALine(emulator));  // it is listening
        constexpr int16_t kPort = 777;
        tmex::transport::setPortDevicePath(kPort, tty.toStdString());
        {
            tmex::client::Session s(kPort, kPortTypeDs2480b);
            QVERIFY(s.started() && s.setup() == kSetupOk);
            for (const char *id : {"8300.0007.5A3C.2128", "A600.000A.1B2C.3D28"}) {
                tmex::Rom rom{};
                QVERIFY(tmex::romFromChipId(id, rom));
                std::string why;
                QVERIFY2(tmex::client::writeScratchpadOf(s, rom, *tmex::ds18x20::findFamily(rom[0]),
                                                         {9, 10, 30}, why),
                         why.c_str());
            }
        }
        QFile ini(dir.filePath("QVR264ini.txt"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[Port Devices]\r\n777=%1\r\n").arg(tty).toUtf8());
        ini.close();
        const QString copy = dir.filePath("qvr264-log");
        QVERIFY(QFile::copy(QVR264_LOG_PATH, copy));
        const Outcome o = runLog({"--adapter-type", "5", "--port", "777", "--interval", "0.2",
                                  "--count", "10", "--format", "jsonl"},
                                 30000, copy);
        emulator.write("quit\n");
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QVERIFY2(!o.err.contains("longer than the --interval"), qPrintable(o.err));
        const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 20);
        QList<qint64> starts;
        for (const QString &l : lines) {
            const QJsonObject j = QJsonDocument::fromJson(l.toUtf8()).object();
            QCOMPARE(j["status"].toString(), QString("ok"));
            QCOMPARE(j["alarm"].toBool(true), false);  // inside 10..30
            const qint64 t =
                QDateTime::fromString(j["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
            if (starts.isEmpty() || starts.last() != t)
                starts << t;
        }
        // 9 bits: 21.5 and 23.0 to the half degree.
        QVERIFY2(o.out.contains("\"celsius\":21.5,") && o.out.contains("\"celsius\":23.0,"),
                 qPrintable(o.out));
        QCOMPARE(starts.size(), 10);
        QList<qint64> gaps;
        for (int i = 1; i < starts.size(); ++i)
            gaps << starts[i] - starts[i - 1];
        std::sort(gaps.begin(), gaps.end());
        // A cycle waiting 750 ms could not start every 0.2 s.
        QVERIFY2(gaps[gaps.size() / 2] < 500, qPrintable(o.out));
    }

    // A service's stop: the run ends soon after the signal, with every
    // line whole and the status 0.
    void sigtermEndsTheRunCleanly()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("temps.tsv");
        Child logger;
        logger.start(QVR264_LOG_PATH, {"--adapter-type", "99", "--port", "99", "--interval", "0.75",
                                       "--format", "tsv", "--output", file});
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= 5; }, 15000));
        ::kill(pid_t(logger.processId()), SIGTERM);
        QVERIFY(logger.waitForFinished(5000));
        QCOMPARE(logger.exitStatus(), QProcess::NormalExit);
        QCOMPARE(logger.exitCode(), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QVERIFY(all.endsWith('\n'));
        for (const QString &l : fileLines(file))
            QCOMPARE(l.count('\t'), 5);
    }

    // A log rotation: the file is moved away and SIGHUP sent; the logger
    // goes on in a new file under the name, header first, losing no line
    // and cutting none. SIGHUP with the lines on standard output changes
    // nothing.
    void sighupReopensTheOutput()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("temps.csv");
        const QString rotated = dir.filePath("temps.csv.1");
        Child logger;
        logger.start(QVR264_LOG_PATH, {"--adapter-type", "99", "--port", "99", "--interval", "0.75",
                                       "--output", file});
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= 5; }, 15000));
        QVERIFY(QFile::rename(file, rotated));
        ::kill(pid_t(logger.processId()), SIGHUP);
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= 5; }, 15000));
        ::kill(pid_t(logger.processId()), SIGHUP);  // the same file again: no second header
        QTest::qWait(300);
        ::kill(pid_t(logger.processId()), SIGTERM);
        QVERIFY(logger.waitForFinished(5000));
        QCOMPARE(logger.exitStatus(), QProcess::NormalExit);
        QCOMPARE(logger.exitCode(), 0);
        for (const QString &path : {rotated, file}) {
            const QStringList lines = fileLines(path);
            QCOMPARE(lines.first(), QString("time,chip,kernel_name,celsius,status,alarm"));
            QCOMPARE(lines.filter("time,").size(), 1);
            for (const QString &l : lines.mid(1))
                QVERIFY2(l.count(',') == 5 && l.endsWith(",ok,true"), qPrintable(path + ": " + l));
        }

        Child toStdout;
        toStdout.start(QVR264_LOG_PATH, {"--adapter-type", "99", "--port", "99", "--interval",
                                         "0.75", "--count", "6"});
        QVERIFY(saysALine(toStdout));
        ::kill(pid_t(toStdout.processId()), SIGHUP);
        QVERIFY(toStdout.waitForFinished(10000));
        QCOMPARE(toStdout.exitStatus(), QProcess::NormalExit);
        QCOMPARE(toStdout.exitCode(), 0);
    }

    // Without --adapter-type and --port the program's settings decide:
    // here port 96, whose one chip is parasite powered.
    void theProgramsSettingsGiveTheNetwork()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("qvr264-log");
        QVERIFY(QFile::copy(QVR264_LOG_PATH, copy));
        QFile ini(dir.filePath("QVR264ini.txt"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Port]\r\nNumber=96\r\nAdapterType=99\r\n");
        ini.close();
        Outcome o = runLog({"--once", "--format", "jsonl"}, 30000, copy);
        QCOMPARE(o.exitCode, 0);
        QVERIFY2(o.out.contains("\"chip\":\"A600.000A.1B2C.3D28\"")
                     && o.out.contains("\"celsius\":21.0000"),
                 qPrintable(o.out + o.err));

        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Port]\r\nNumber=abc\r\n");
        ini.close();
        o = runLog({"--once"}, 30000, copy);
        QCOMPARE(o.exitCode, 0);  // port 99, the default
        QVERIFY2(o.err.contains("[Port] Number=abc is no number; using 99"), qPrintable(o.err));
    }

    // The settings' [Port Devices] give a serial port number its device:
    // here the emulated DS2480B's terminal, reached as adapter type 5 port 777.
    void theProgramsPortDevicesReachASerialAdapter()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("qvr264-log");
        QVERIFY(QFile::copy(QVR264_LOG_PATH, copy));
        Child emulator;
        emulator.start(DS2480B_EMULATOR, {"--link", dir.filePath("ttyDS2480B")});
        QVERIFY(saysALine(emulator));  // it is listening
        QFile ini(dir.filePath("QVR264ini.txt"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[Port]\r\nNumber=777\r\nAdapterType=5\r\n\r\n[Port "
                          "Devices]\r\n777=%1\r\nx=/dev/null\r\n")
                      .arg(dir.filePath("ttyDS2480B"))
                      .toUtf8());
        ini.close();
        const Outcome o = runLog({"--once", "--ids", "8300.0007.5A3C.2128"}, 30000, copy);
        emulator.write("quit\n");
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QVERIFY2(o.out.contains("8300.0007.5A3C.2128,28-0000075a3c21,"), qPrintable(o.out));
        QVERIFY2(
            o.err.contains("[Port Devices] x=/dev/null: the port number must be a whole number"),
            qPrintable(o.err));
    }

    // The service unit as systemd reads it, pointed at this build's binary.
    void theServiceUnitIsValid()
    {
        const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is missing");
        QFile unit(QVR264_LOG_UNIT);
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(unit.readAll());
        QVERIFY(text.contains("ExecStart=" QVR264_LOG_INSTALLED " $QVR264_LOG_OPTIONS"));
        text.replace(QVR264_LOG_INSTALLED, QVR264_LOG_PATH);
        QTemporaryDir dir;
        QFile copy(dir.filePath("qvr264-log.service"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(text.toUtf8());
        copy.close();
        // Its Documentation= names the man page, which verify looks up.
        QVERIFY(QDir().mkpath(dir.filePath("man/man1")));
        QVERIFY(QFile::copy(QVR264_LOG_MAN_PAGE, dir.filePath("man/man1/qvr264-log.1")));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MANPATH", dir.filePath("man"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(analyze, {"verify", copy.fileName()});
        QVERIFY(p.waitForFinished(30000));
        const QString said = QString::fromUtf8(p.readAll());
        QVERIFY2(p.exitCode() == 0 && !said.contains("qvr264-log.service"), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestLogProgram)
#include "tst_log_program.moc"
