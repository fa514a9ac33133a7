// qvr264-scan's output and exit status on the built-in networks and on
// ports and arguments it cannot use; the scan in-process, with driver
// failures and shorts from the fault seam, and the one conversion it makes
// for every thermometer.
#include <cstdio>
#include <cstdlib>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/scan/scan_network.h"
#include "tests/support/driver/driver_test_helpers.h"
#include "tests/support/seam/seam_columns.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/core/adapter_types.h"
#include "tmexdriver/network/rom_names.h"

using namespace drivertest;
using tmex::seam::Function;

namespace {

// What scanNetwork writes to its two streams, and its status.
struct ScanOutput {
    int status;
    QString out, err;
};

// The clock of the test networks: the scan's conversion wait moves it.
std::shared_ptr<tmex::sim::ManualClock> testClock = std::make_shared<tmex::sim::ManualClock>();

ScanOutput scanInProcess(int16_t portNum, ScanSettings settings = {})
{
    settings.conversion.sleep = [](std::chrono::milliseconds d) { testClock->advance(d); };
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE *out = open_memstream(&outText, &outSize);
    std::FILE *err = open_memstream(&errText, &errSize);
    const std::string where = "adapter type 99 port " + std::to_string(portNum);
    ScanOutput result{scanNetwork(kPortTypeSimulated, portNum, where, out, err, settings), {}, {}};
    std::fclose(out);
    std::fclose(err);
    result.out = QString::fromUtf8(outText, qsizetype(outSize));
    result.err = QString::fromUtf8(errText, qsizetype(errSize));
    std::free(outText);
    std::free(errText);
    return result;
}

}  // namespace

const char kB20Id[] = "8300.0007.5A3C.2128";
const char kS20Id[] = "0F00.0802.A1B7.E410";

class TestScanTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { tmex::seam::reset(); }

    void scan_data();
    void scan();
    void json();
    void driverFailuresDuringTheScan_data();
    void driverFailuresDuringTheScan();
    void serialDevicesAreListedNotOpened();
    void lineShortedDuringTheConversion();
    void oneConversionForEveryThermometer_data();
    void oneConversionForEveryThermometer();

private:
    QTemporaryDir dir_;
};

void TestScanTool::initTestCase()
{
    QFile names(dir_.filePath("names"));
    QVERIFY(names.open(QIODevice::WriteOnly));
    names.write("# the demo network\n28-0000075a3c21 Living room\n10E4B7A10208000F Attic\n");
    names.close();
    QFile bad(dir_.filePath("bad-names"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("28-0000075a3c21 Living room\n2821.3C5A.0700.0083 Attic\n");
}

void TestScanTool::scan_data()
{
    QTest::addColumn<QStringList>("args");  // "@" starts a file in the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern the whole of stdout matches
    QTest::addColumn<QString>("err");  // a pattern stderr contains
    const QString b20 =
        "\\* 8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: (19|2[0-5])\\.\\d\\d °C, scratchpad "
        "CRC ok\n"
        "      Linux w1: 28-0000075a3c21, OWFS: 28\\.213C5A070000, digitemp: 28213C5A07000083\n";
    const QString s20 =
        "  0F00\\.0802\\.A1B7\\.E410  DS18S20 thermometer: 22\\.50 °C, scratchpad CRC ok\n"
        "      Linux w1: 10-000802a1b7e4, OWFS: 10\\.E4B7A1020800, digitemp: 10E4B7A10208000F\n";
    const QString legend =
        "\\* the program's window reads this chip \\(it reads family 28, the DS18B20, only\\)\n";
    // The DS18S20 answers the search first; the window's chip is listed first.
    QTest::newRow("default is the demo") << QStringList{} << 0 << b20 + s20 + legend << "^$";
    QTest::newRow("names") << QStringList{"--names", "@names"} << 0
                           << QString(b20).replace("thermometer:", "thermometer \"Living room\":")
                                  + QString(s20).replace("thermometer:", "thermometer \"Attic\":")
                                  + legend
                           << "^$";
    QTest::newRow("a names file with a bad line")
        << QStringList{"--names=@bad-names"} << 2 << ""
        << "^qvr264-scan: --names: .*/bad-names line 2: \"2821\\.3C5A\\.0700\\.0083\": this is the "
           "reversed form "
           "\\(digitemp's byte order\\) of chip ID 8300\\.0007\\.5A3C\\.2128";
    QTest::newRow("a names file that is not there")
        << QStringList{"--names", "@none"} << 2 << ""
        << "^qvr264-scan: --names: cannot read .*/none: No such file or directory\n";
    QTest::newRow("--names without its file") << QStringList{"--names"} << 2 << ""
                                              << "^qvr264-scan: --names needs a file";
    QTest::newRow("99 96 parasite")
        << QStringList{"99", "96"} << 0
        << "\\* A600\\.000A\\.1B2C\\.3D28  DS18B20 thermometer: 21\\.00 °C, scratchpad CRC ok\n"
           "      Linux w1: 28-00000a1b2c3d, OWFS: 28\\.3D2C1B0A0000, digitemp: 283D2C1B0A0000A6\n"
               + legend
        << "^$";
    QTest::newRow("99 98 empty") << QStringList{"99", "98"} << 1
                                 << "no chips found on adapter type 99 port 98\n"
                                 << "^$";
    QTest::newRow("99 97 shorted")
        << QStringList{"99", "97"} << 3
        << "adapter type 99 port 97: the 1-Wire line is shorted: check the "
           "wiring between the adapter and the chips\n"
        << "^$";
    QTest::newRow("99 50 no such port") << QStringList{"99", "50"} << 2 << ""
                                        << "port 50: the simulated adapter has ports 96 to 99";
    QTest::newRow("unknown adapter type") << QStringList{"7"} << 2 << ""
                                          << "^qvr264-scan: .*no adapter type 7";
    QTest::newRow("unknown option") << QStringList{"--xml"} << 2 << ""
                                    << "^qvr264-scan: unknown option --xml";
    QTest::newRow("device path that is not there")
        << QStringList{"5", "/nonexistent/ttyX"} << 2 << ""
        << "^qvr264-scan: cannot open adapter type 5 on /nonexistent/ttyX: cannot open "
           "/nonexistent/ttyX: No such file or directory\\. Is the adapter plugged in";
    QTest::newRow("device path for the simulated network")
        << QStringList{"99", "/dev/ttyUSB0"} << 2 << ""
        << "^qvr264-scan: adapter type 99 \\(simulated 1-Wire network\\) takes port numbers, no "
           "devices: 96 to 99"
           "[^\n]*\nTry 'qvr264-scan --help'";
    QTest::newRow("not a number") << QStringList{"x"} << 2 << ""
                                  << "^qvr264-scan: not an adapter type: x\n";
    QTest::newRow("too many arguments") << QStringList{"--json", "99", "99", "1"} << 2 << ""
                                        << "^qvr264-scan: unexpected argument 1\n";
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
    for (QString &a : args)
        a.replace("@", dir_.path() + "/");
    QProcess p;
    p.start(QStringLiteral(QVR264_SCAN_PATH), args);
    QVERIFY(p.waitForFinished(20000));
    const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Under qemu-user (a cross build's test run) the kernel is never asked:
    // the scan says the platform refused the socket, and that is all there is.
    if (args.value(0) == "20" && stderrText.contains("this platform refused the netlink connector"))
        QSKIP(
            "this platform refuses netlink connector sockets (qemu-user): the kernel's own "
            "answer cannot be seen here");
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdoutText).hasMatch(),
        qPrintable(stdoutText));
    QVERIFY2(QRegularExpression(err).match(stderrText).hasMatch(), qPrintable(stderrText));
}

// --json as a script reads it: one document, each chip with every form,
// family, name, temperature and status; a shorted line and a port that
// cannot be had still give a document.
void TestScanTool::json()
{
    auto run = [&](const QStringList &args, int exitCode) {
        QProcess p;
        p.start(QStringLiteral(QVR264_SCAN_PATH), args);
        p.waitForFinished(20000);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
        if (p.exitCode() != exitCode || error.error != QJsonParseError::NoError)
            qWarning() << args << p.exitCode() << error.errorString();
        return doc.object().value("networks").toArray();
    };
    const QJsonArray demo = run({"--json", "--names", dir_.filePath("names")}, 0);
    QCOMPARE(demo.size(), 1);
    const QJsonObject network = demo[0].toObject();
    QCOMPARE(network.value("adapter_type").toInt(), 99);
    QCOMPARE(network.value("port").toInt(), 99);
    QCOMPARE(network.value("status").toString(), QString("ok"));
    const QJsonArray chips = network.value("chips").toArray();
    QCOMPARE(chips.size(), 2);
    const QJsonObject b20 = chips[0].toObject(), s20 = chips[1].toObject();
    QCOMPARE(b20.value("id").toString(), QString(kB20Id));
    QCOMPARE(b20.value("kernel").toString(), QString("28-0000075a3c21"));
    QCOMPARE(b20.value("owfs").toString(), QString("28.213C5A070000"));
    QCOMPARE(b20.value("digitemp").toString(), QString("28213C5A07000083"));
    QCOMPARE(b20.value("family").toString(), QString("28"));
    QCOMPARE(b20.value("name").toString(), QString("Living room"));
    QCOMPARE(b20.value("window_reads").toBool(), true);
    QCOMPARE(b20.value("status").toString(), QString("ok"));
    QVERIFY(b20.value("celsius").toDouble() >= 19 && b20.value("celsius").toDouble() <= 25);
    QCOMPARE(s20.value("id").toString(), QString(kS20Id));
    QCOMPARE(s20.value("family_name").toString(), QString("DS18S20 thermometer"));
    QCOMPARE(s20.value("name").toString(), QString("Attic"));
    QCOMPARE(s20.value("window_reads").toBool(), false);
    QCOMPARE(s20.value("celsius").toDouble(), 22.5);

    const QJsonObject unnamed = run({"--json", "99", "96"}, 0)[0].toObject();
    QVERIFY(unnamed.value("chips").toArray()[0].toObject().value("name").isNull());
    const QJsonObject shorted = run({"--json", "99", "97"}, 3)[0].toObject();
    QCOMPARE(shorted.value("status").toString(), QString("short"));
    QVERIFY(shorted.value("reason").toString().startsWith("the 1-Wire line is shorted"));
    QCOMPARE(shorted.value("chips").toArray().size(), 0);
    const QJsonObject empty = run({"--json", "99", "98"}, 1)[0].toObject();
    QCOMPARE(empty.value("status").toString(), QString("no-chips"));
    const QJsonObject noPort = run({"--json", "99", "50"}, 2)[0].toObject();
    QCOMPARE(noPort.value("status").toString(), QString("error"));
    QVERIFY2(noPort.value("reason").toString().contains("ports 96 to 99"),
             qPrintable(noPort.value("reason").toString()));
    // A device given in place of a port number is named as given, not by the
    // number it is opened under.
    const QJsonObject byPath = run({"--json", "5", "/nonexistent/ttyX"}, 2)[0].toObject();
    QVERIFY2(byPath.value("port").isNull(),
             qPrintable(QString::number(byPath.value("port").toInt())));
    QCOMPARE(byPath.value("device").toString(), QString("/nonexistent/ttyX"));
    QCOMPARE(byPath.value("status").toString(), QString("error"));

    // 85 °C from a parasite chip that could not convert is no temperature.
    tmex::seam::reset();
    auto parasiteLine = std::make_shared<tmex::sim::Network>(testClock);
    parasiteLine->add(thermometer(kB20Id, Power::Parasite));
    tmex::seam::useNetwork(5, parasiteLine, false);
    ScanSettings settings;
    settings.json = true;
    const QJsonObject powerOn =
        QJsonDocument::fromJson(scanInProcess(5, settings).out.toUtf8())["networks"][0]["chips"][0]
            .toObject();
    QCOMPARE(powerOn.value("status").toString(), QString("power-on"));
    QVERIFY(powerOn.value("celsius").isNull());
    QVERIFY2(powerOn.value("reason").toString().contains("the power-on value"),
             qPrintable(powerOn.value("reason").toString()));
}

void TestScanTool::driverFailuresDuringTheScan_data()
{
    QTest::addColumn<Function>("function");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("result");
    QTest::addColumn<SentByte>("byte");
    QTest::addColumn<bool>(
        "parasite");  // the DS18B20 parasite powered, on an adapter without the strong pull-up
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // a pattern the whole of the output matches
    QTest::addColumn<QString>("err");  // a pattern the errors contain
    const QString b20 = "\\* 8300\\.0007\\.5A3C\\.2128  DS18B20 thermometer: ";
    const QString b20Names =
        "      Linux w1: 28-0000075a3c21, OWFS: 28\\.213C5A070000, digitemp: 28213C5A07000083\n";
    const QString s20 = "  0F00\\.0802\\.A1B7\\.E410  DS18S20 thermometer: ";
    const QString s20Names =
        "      Linux w1: 10-000802a1b7e4, OWFS: 10\\.E4B7A1020800, digitemp: 10E4B7A10208000F\n";
    const QString legend = "\\* the program's window reads this chip .*\n";
    const QString good = "20\\.00 °C, scratchpad CRC ok\n";
    auto both = [&](const QString &b20Text, const QString &s20Text) {
        return b20 + b20Text + b20Names + s20 + s20Text + s20Names + legend;
    };
    QTest::newRow("no failure") << Function::TMTouchByte << 1 << 0 << SentByte(0x00) << false << 0
                                << both(good, good) << "^$";
    QTest::newRow("search fails at once")
        << Function::SessionSearch << 1 << int(BCOM_FAILURE) << SentByte() << false << 2 << ""
        << "the search failed \\(driver result -12\\)";
    QTest::newRow("search fails after the first chip")
        << Function::SessionSearch << 2 << int(BCOM_FAILURE) << SentByte() << false << 2
        << s20 + good + s20Names << "the search failed \\(driver result -12\\)";
    QTest::newRow("the power question fails: every thermometer says why")
        << Function::SessionCommand << 1 << int(BCOM_FAILURE) << SentByte(0xB4) << false << 2
        << both("Read Power Supply failed \\(driver result -12\\)\n",
                "Read Power Supply failed \\(driver result -12\\)\n")
        << "^$";
    QTest::newRow("Convert T fails")
        << Function::SessionCommand << 1 << int(BCOM_FAILURE) << SentByte(0x44) << false << 2
        << both("Convert T failed \\(driver result -12\\)\n",
                "Convert T failed \\(driver result -12\\)\n")
        << "^$";
    QTest::newRow("second chip's Read Scratchpad fails")
        << Function::SessionCommand << 2 << -2 << SentByte(0xBE) << false << 2
        << both(good, "Read Scratchpad failed \\(driver result -2\\)\n") << "^$";
    // Silent on every try (a silent chip is read three times).
    QTest::newRow("first chip does not answer")
        << Function::SessionCommand << 1 << 0 << SentByte(0xBE) << false << 2
        << both("did not answer \\(missing since the search\\)\n", good) << "^$";
    // The adapter reports the short at a new set-up; the exchanges only say nobody answered.
    QTest::newRow("line shorted after the search")
        << Function::SessionCommand << 1 << 0 << SentByte(0xBE) << false << 3
        << both("the 1-Wire line is shorted\n", "the 1-Wire line is shorted\n") << "^$";
    QTest::newRow("parasite chip, adapter without the strong pull-up")
        << Function::TMTouchByte << 1 << 0 << SentByte(0x00) << true << 0
        << both(
               "85\\.00 °C, scratchpad CRC ok \\(85 °C is the power-on value: the conversion may "
               "not have run\\)\n",
               good)
        << "^qvr264-scan: adapter type 99 port 5: a thermometer is parasite powered but the "
           "adapter "
           "has no strong pull-up";
}

void TestScanTool::driverFailuresDuringTheScan()
{
    QFETCH(Function, function);
    QFETCH(int, nth);
    QFETCH(int, result);
    QFETCH(SentByte, byte);
    QFETCH(bool, parasite);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    tmex::seam::reset();
    auto network = std::make_shared<tmex::sim::Network>(testClock);
    network->add(thermometer(kB20Id, parasite ? Power::Parasite : Power::External));
    network->add(thermometer(kS20Id));
    tmex::seam::useNetwork(5, network, !parasite);
    // A read that finds nobody is tried again: the silent rows stay silent.
    tmex::seam::failCall(function, nth, result, byte, result == 0 ? 3 : 1);
    if (QTest::currentDataTag() == QString("line shorted after the search"))
        tmex::seam::failCall(Function::TMSetup, 2, kSetupShorted);
    const ScanOutput scan = scanInProcess(5);
    QCOMPARE(scan.status, status);
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(out)).match(scan.out).hasMatch(),
        qPrintable(scan.out));
    QVERIFY2(QRegularExpression(err).match(scan.err).hasMatch(), qPrintable(scan.err));
}

// qvr264-scan 5 without a port: the serial devices there are, by port
// number, for the user to choose from. None is opened: a serial device may
// be a modem or a console, which a DS2480B reset must not reach unasked.
void TestScanTool::serialDevicesAreListedNotOpened()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath("ttyTEST");
    {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    tmex::setPortDevice(31000, device.toStdString());
    char *outText = nullptr;
    size_t outSize = 0;
    std::FILE *out = open_memstream(&outText, &outSize);
    const int status = scanEveryPort(*tmex::findAdapterType(kPortTypeDs2480b), out, stderr);
    std::fclose(out);
    const QString listing = QString::fromUtf8(outText, qsizetype(outSize));
    std::free(outText);
    QCOMPARE(status, 1);
    QVERIFY2(
        listing.startsWith("DS2480B serial adapter ports of adapter type 5 (give one to scan it: "
                           "qvr264-scan 5 N):\n"),
        qPrintable(listing));
    QVERIFY2(listing.endsWith("    port 31000: " + device + "\n"), qPrintable(listing));

    // The same for a script: a JSON document, no network scanned.
    ScanSettings json;
    json.json = true;
    out = open_memstream(&outText, &outSize);
    QCOMPARE(scanEveryPort(*tmex::findAdapterType(kPortTypeDs2480b), out, stderr, json), 1);
    std::fclose(out);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(outText, qsizetype(outSize)));
    std::free(outText);
    tmex::setPortDevice(31000, "");
    QCOMPARE(doc["networks"].toArray().size(), 0);
    bool listed = false;
    for (const QJsonValue &port : doc["ports"].toArray())
        listed = listed
                 || (port["port"].toInt() == 31000 && port["device"].toString() == device
                     && port["adapter_type"].toInt() == 5);
    QVERIFY2(listed, doc.toJson().constData());
    QCOMPARE(QFileInfo(device).size(), 0);
}

// The simulated line shorts while the chips convert: the reads find nobody,
// the driver's reset says shorted, and the scan says so for every chip.
void TestScanTool::lineShortedDuringTheConversion()
{
    tmex::seam::reset();
    auto network = networkOf({kB20Id, kS20Id}, testClock);
    tmex::seam::useNetwork(5, network);
    ScanSettings settings;
    settings.json = true;
    const ScanOutput scan = [&] {
        char *text = nullptr;
        size_t size = 0;
        std::FILE *out = open_memstream(&text, &size);
        settings.conversion.sleep = [&](std::chrono::milliseconds d) {
            testClock->advance(d);
            network->setShorted(true);
        };
        ScanOutput result{
            scanNetwork(kPortTypeSimulated, 5, "adapter type 99 port 5", out, stderr, settings),
            {},
            {}};
        std::fclose(out);
        result.out = QString::fromUtf8(text, qsizetype(size));
        std::free(text);
        return result;
    }();
    QCOMPARE(scan.status, int(kScanShorted));
    const QJsonObject n = QJsonDocument::fromJson(scan.out.toUtf8())["networks"][0].toObject();
    QCOMPARE(n.value("status").toString(), QString("short"));
    // The driver's reason, with what to do.
    QVERIFY2(n.value("reason").toString().startsWith("the 1-Wire line is shorted")
                 && n.value("reason").toString().contains("check the wiring"),
             qPrintable(n.value("reason").toString()));
    const QJsonArray chips = n.value("chips").toArray();
    QCOMPARE(chips.size(), 2);
    for (const QJsonValue &c : chips) {
        QCOMPARE(c["status"].toString(), QString("short"));
        QCOMPARE(c["reason"].toString(), QString("the 1-Wire line is shorted"));
        QVERIFY(c["celsius"].isNull());
    }
}

void TestScanTool::oneConversionForEveryThermometer_data()
{
    QTest::addColumn<int>("chips");
    QTest::addColumn<bool>("parasite");
    QTest::newRow("one powered") << 1 << false;
    QTest::newRow("40 powered") << 40 << false;
    QTest::newRow("40, one of them parasite") << 40 << true;
}

// Skip ROM and one Convert T reach every chip; each is then read without a
// conversion of its own. With a parasite chip on the line the strong
// pull-up follows the Convert T at once, and every chip reads its own
// temperature, not the power-on value.
void TestScanTool::oneConversionForEveryThermometer()
{
    QFETCH(int, chips);
    QFETCH(bool, parasite);
    tmex::seam::reset();
    auto network = std::make_shared<tmex::sim::Network>(testClock);
    const std::vector<Rom> roms = generatedRoms(chips);
    for (int i = 0; i < chips; ++i)
        network->add(std::make_shared<Thermometer>(
            roms[size_t(i)], parasite && i == chips / 2 ? Power::Parasite : Power::External,
            10.0 + i * 0.5));
    tmex::seam::useNetwork(5, network);
    const ScanOutput scan = scanInProcess(5);
    QCOMPARE(scan.status, 0);
    QVERIFY2(scan.err.isEmpty(), qPrintable(scan.err));
    for (int i = 0; i < chips; ++i) {
        const QString line = QString::fromStdString(tmex::chipIdFromRom(roms[size_t(i)]))
                             + "  DS18B20 thermometer: " + QString::number(10.0 + i * 0.5, 'f', 2)
                             + " °C";
        QVERIFY2(scan.out.contains(line), qPrintable(line));
    }
    int pullups = 0;
    bool pullupRightAfterConvert = false;
    const std::vector<tmex::seam::CallRecord> calls = tmex::seam::calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const tmex::seam::CallRecord &c = calls[i];
        if (c.function == Function::SessionCommand && c.args[1] == 0x44)
            pullupRightAfterConvert =
                i + 1 < calls.size() && calls[i + 1].function == Function::TMOneWireLevel
                && calls[i + 1].args.size() > 2 && calls[i + 1].args[2] == kLevelStrongPullup;
        if (c.function == Function::TMOneWireLevel && c.args.size() > 2
            && c.args[2] == kLevelStrongPullup)
            ++pullups;
    }
    // The pull-up armed with the Convert T itself, and only where a chip needs it.
    QCOMPARE(commandsSent(calls, 0x44, parasite), 1);
    QCOMPARE(commandsSent(calls, 0x44), 1);
    QCOMPARE(commandsSent(calls, 0xBE), chips);
    QCOMPARE(pullups, parasite ? 1 : 0);
    QCOMPARE(pullupRightAfterConvert, parasite);
}

QTEST_GUILESS_MAIN(TestScanTool)
#include "tst_scan_tool.moc"
