// qvr264-scan's output and exit status on the built-in networks and on
// ports and arguments it cannot use; the scan in-process, with driver
// failures from the fault seam.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include "tests/driver/driver_test_helpers.h"
#include "tests/support/seam/seam_columns.h"
#include "tools/scan/scan_network.h"

using namespace drivertest;
using tmex::seam::Function;


namespace {

// What scanNetwork writes to its two streams, and its status.
struct ScanOutput {
    int status;
    QString out, err;
};

ScanOutput scanInProcess(int16_t portNum)
{
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE *out = open_memstream(&outText, &outSize);
    std::FILE *err = open_memstream(&errText, &errSize);
    const std::string where = "port type 99 port " + std::to_string(portNum);
    ScanOutput result{scanNetwork(kPortTypeSimulated, portNum, where, out, err), {}, {}};
    std::fclose(out);
    std::fclose(err);
    result.out = QString::fromUtf8(outText, qsizetype(outSize));
    result.err = QString::fromUtf8(errText, qsizetype(errSize));
    std::free(outText);
    std::free(errText);
    return result;
}

}  // namespace

class TestScanTool : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { tmex::seam::reset(); }

    void scan_data();
    void scan();
    void driverFailuresDuringTheScan_data();
    void driverFailuresDuringTheScan();
};

void TestScanTool::scan_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern the whole of stdout matches
    QTest::addColumn<QString>("err");  // a pattern stderr contains
    const QString b20 = "8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: (19|2[0-5])\\.\\d\\d °C, scratchpad CRC ok\n"
                        "    Linux w1: 28-0000075a3c21, OWFS: 28\\.213C5A070000\n";
    const QString s20 = "0F00\\.0802\\.A1B7\\.E410  DS18S20 thermometer: 22\\.50 °C, scratchpad CRC ok\n"
                        "    Linux w1: 10-000802a1b7e4, OWFS: 10\\.E4B7A1020800\n";
    QTest::newRow("default is the demo") << QStringList{} << 0 << "(" + s20 + b20 + "|" + b20 + s20 + ")" << "^$";
    QTest::newRow("99 96 parasite") << QStringList{"99", "96"} << 0
                                    << "A600\\.000A\\.1B2C\\.3D28  DS18B20 thermometer: 21\\.00 °C, scratchpad CRC ok\n"
                                       "    Linux w1: 28-00000a1b2c3d, OWFS: 28\\.3D2C1B0A0000\n" << "^$";
    QTest::newRow("99 98 empty") << QStringList{"99", "98"} << 1 << "no chips found on port type 99 port 98\n" << "^$";
    QTest::newRow("99 97 shorted") << QStringList{"99", "97"} << 2 << "" << "^qvr264-scan: port type 99 port 97: the 1-Wire line is shorted";
    QTest::newRow("99 50 no such port") << QStringList{"99", "50"} << 2 << "" << "port 50: the simulated adapter has ports 96 to 99";
    QTest::newRow("unknown adapter type") << QStringList{"7"} << 2 << "" << "^qvr264-scan: .*no adapter type 7";
    QTest::newRow("device path that is not there") << QStringList{"5", "/nonexistent/ttyX"} << 2 << ""
        << "cannot open /nonexistent/ttyX: No such file or directory\\. Is the adapter plugged in";
    QTest::newRow("device path for the simulated network") << QStringList{"99", "/dev/ttyUSB0"} << 2 << ""
        << "^qvr264-scan: the simulated network has port numbers 96 to 99, no devices\nTry 'qvr264-scan --help'";
    QTest::newRow("not a number") << QStringList{"x"} << 2 << "" << "^qvr264-scan: not an adapter type: x\n";
    QTest::newRow("too many arguments") << QStringList{"99", "99", "1"} << 2 << "" << "^qvr264-scan: unexpected argument 1\n";
    // The build machines have no kernel 1-Wire core: the scan says what to load.
    QTest::newRow("20 without the kernel's 1-Wire core") << QStringList{"20"} << 2 << ""
                                                       << "modprobe wire|modprobe cn";
    QTest::newRow("20 0 without the kernel's 1-Wire core") << QStringList{"20", "0"} << 2 << ""
                                                         << "modprobe wire|modprobe cn";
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

void TestScanTool::driverFailuresDuringTheScan_data()
{
    QTest::addColumn<Function>("function");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("result");
    QTest::addColumn<SentByte>("byte");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // a pattern the whole of the output matches
    QTest::addColumn<QString>("err");  // a pattern the errors contain
    const QString first = "0F00\\.0802\\.A1B7\\.E410  DS18S20 thermometer: 20\\.00 °C, scratchpad CRC ok\n"
                          "    Linux w1: 10-000802a1b7e4, OWFS: 10\\.E4B7A1020800\n";
    const QString second = "8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: ";
    const QString secondNames = "    Linux w1: 28-0000075a3c21, OWFS: 28\\.213C5A070000\n";
    QTest::newRow("no failure") << Function::TMTouchByte << 1 << 0 << SentByte(0x00) << 0
                                << first + second + "20\\.00 °C, scratchpad CRC ok\n" + secondNames << "^$";
    QTest::newRow("search fails at once")
        << Function::SessionSearch << 1 << int(BCOM_FAILURE) << SentByte() << 2 << ""
        << "the search failed \\(driver result -12\\)";
    QTest::newRow("search fails after the first chip")
        << Function::SessionSearch << 2 << int(BCOM_FAILURE) << SentByte() << 2 << first
        << "the search failed \\(driver result -12\\)";
    QTest::newRow("second chip's Read Scratchpad fails")
        << Function::TMTouchByte << 2 << -2 << SentByte(0xBE) << 2
        << first + second + "Read Scratchpad failed \\(driver result -2\\)\n" + secondNames << "^$";
    QTest::newRow("first chip's pull-up refused: read without it")
        << Function::TMOneWireLevel << 1 << int(BNO_SUCH_FUNCTION) << SentByte() << 0
        << first + second + "20\\.00 °C, scratchpad CRC ok\n" + secondNames << "^$";
}

void TestScanTool::driverFailuresDuringTheScan()
{
    QFETCH(Function, function);
    QFETCH(int, nth);
    QFETCH(int, result);
    QFETCH(SentByte, byte);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    tmex::seam::reset();
    // Search order: the DS18S20 first (at the first bit where the IDs differ
    // its bit is 0), then the DS18B20.
    tmex::seam::useNetwork(5, networkOf({"8300.0007.5A3C.2128", "0F00.0802.A1B7.E410"}));
    tmex::seam::failCall(function, nth, result, byte);
    const ScanOutput scan = scanInProcess(5);
    QCOMPARE(scan.status, status);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(scan.out).hasMatch(),
             qPrintable(scan.out));
    QVERIFY2(QRegularExpression(err).match(scan.err).hasMatch(), qPrintable(scan.err));
}

QTEST_GUILESS_MAIN(TestScanTool)
#include "tst_scan_tool.moc"
