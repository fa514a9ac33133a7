// qvr264-scan's output and exit status on the built-in networks and on
// ports and arguments it cannot use.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TestScanTool : public QObject {
    Q_OBJECT
private slots:
    void scan_data();
    void scan();
};

void TestScanTool::scan_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern the whole of stdout matches
    QTest::addColumn<QString>("err");  // a pattern stderr contains
    const QString b20 = "8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: (19|2[0-5])\\.\\d\\d °C, scratchpad CRC ok\n";
    const QString s20 = "0F00\\.0802\\.A1B7\\.E410  DS18S20 thermometer: 22\\.50 °C, scratchpad CRC ok\n";
    QTest::newRow("default is the demo") << QStringList{} << 0 << "(" + s20 + b20 + "|" + b20 + s20 + ")" << "^$";
    QTest::newRow("99 96 parasite") << QStringList{"99", "96"} << 0
                                    << "A600\\.000A\\.1B2C\\.3D28  DS18B20 thermometer: 21\\.00 °C, scratchpad CRC ok\n" << "^$";
    QTest::newRow("99 98 empty") << QStringList{"99", "98"} << 1 << "no chips found on port type 99 port 98\n" << "^$";
    QTest::newRow("99 97 shorted") << QStringList{"99", "97"} << 2 << "" << "port 97: the 1-Wire line is shorted";
    QTest::newRow("99 50 no such port") << QStringList{"99", "50"} << 2 << "" << "port 50: the simulated adapter has ports 96 to 99";
    QTest::newRow("unknown adapter type") << QStringList{"7"} << 2 << "" << "no adapter type 7";
    // The build machines have no kernel 1-Wire core: the scan says what to load.
    QTest::newRow("20 without the kernel's 1-Wire core") << QStringList{"20"} << 2 << ""
                                                       << "modprobe wire|modprobe cn";
    QTest::newRow("20 0 without the kernel's 1-Wire core") << QStringList{"20", "0"} << 2 << ""
                                                         << "modprobe wire|modprobe cn";
    QTest::newRow("not a number") << QStringList{"x"} << 2 << "" << "usage: qvr264-scan";
    QTest::newRow("too many arguments") << QStringList{"99", "99", "1"} << 2 << "" << "usage: qvr264-scan";
}

void TestScanTool::scan()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (args.value(0) == "20" && QFileInfo::exists("/sys/bus/w1"))
        QSKIP("this machine has a kernel 1-Wire core");
    QProcess p;
    p.start(QStringLiteral(QVR264_SCAN_PATH), args);
    QVERIFY(p.waitForFinished(20000));
    const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdoutText).hasMatch(),
             qPrintable(stdoutText));
    QVERIFY2(QRegularExpression(err).match(stderrText).hasMatch(),
             qPrintable(stderrText));
}

QTEST_GUILESS_MAIN(TestScanTool)
#include "tst_scan_tool.moc"
