// qvr264-chip's work on every back end: the resolution and thresholds
// written and read back, the copy into EEPROM proved by a recall (a
// parasite chip's with the strong pull-up, or on a kernel master through
// w1_therm, which needs root), and a chip that vanishes mid-write. What the
// chip holds afterwards is read in a session of its own.
#include <QTest>

#include "commands/chip/chip_request.h"
#include "commands/chip/chip_run.h"
#include "commands/scan/scan_network.h"
#include "tests/conformance/backend_port.h"
#include "tests/support/ds2480b/emulated_adapter.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_settings.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/seam/fault_seam.h"

using namespace conformance;
using Power = tmex::sim::Thermometer::Power;
using tmex::client::ThermometerSettings;

// Power is a column type in chipSettings_data(), and addColumn and QFETCH carry values through
// Qt's meta-type system, so the type has to be declared to it at global scope ahead of the first
// use.
Q_DECLARE_METATYPE(Power)

namespace {

// An ID in this form runs from the ROM's last byte to its first: the closing 28 is rom[0], the
// family byte that heldBy() looks up, and the opening 83 is rom[7], the CRC.
const char kB20Id[] = "8300.0007.5A3C.2128";
const char kS20Id[] = "0F00.0802.A1B7.E410";
const Backend kBackends[] = {Backend::Simulated, Backend::Ds2480b, Backend::Kernel};

// "12/70/75": resolution, TL, TH.
QString settingsText(const ThermometerSettings &s)
{
    // The low threshold comes before the high one, as in --alarms LOW:HIGH: 9 bits with -10:40
    // gives "9/-10/40", the form of the expected columns.
    return QStringLiteral("%1/%2/%3").arg(s.resolutionBits).arg(s.alarmLow).arg(s.alarmHigh);
}

// What the chip's scratchpad holds, and what its EEPROM holds (by a recall,
// which overwrites the scratchpad), read in a session of their own.
struct Held {
    // Each text stays empty when its read fails. No row expects an empty text, so a failed read
    // fails the comparison.
    QString scratchpad;
    QString eeprom;
};

// The chip must be answering and the command's own session over, because this opens a second
// session on the same port and reads the chip afresh instead of relying on what the command
// reported.
Held heldBy(BackendPort &port, const tmex::Rom &rom)
{
    Held held;
    tmex::client::Session s(port.portNum(), port.portType());
    if (!s.started() || s.setup() != kSetupOk)
        return held;
    // rom[0] selects the family, whose description settingsOf() needs to interpret the pad. The
    // result is dereferenced directly, so rom must belong to a thermometer family, as the chip
    // made from kB20Id does.
    const tmex::ds18x20::FamilyInfo &family = *tmex::ds18x20::findFamily(rom[0]);
    tmex::ds18x20::Scratchpad pad{};
    std::string why;
    // This read has to come before the recall. In the row that writes 9/-10/40 without saving,
    // reading afterwards would show the EEPROM's 12/70/75 in both fields.
    if (tmex::client::readScratchpadOf(s, rom, pad, why))
        held.scratchpad = settingsText(tmex::client::settingsOf(family, pad));
    // The second read counts only if the recall succeeded; otherwise the scratchpad's old contents
    // would pass for the EEPROM's.
    if (tmex::client::recallEepromOf(s, rom, why)
        && tmex::client::readScratchpadOf(s, rom, pad, why))
        held.eeprom = settingsText(tmex::client::settingsOf(family, pad));
    return held;
}

}  // namespace

// The settings and alarm tests build a simulated network, attach it through a BackendPort, and
// send a request through parseChipRequest() and runChipRequest(), so the same expectations hold
// for each back end. The refusal test stops at the parser and needs no port.
class TestChipSettings : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before every data row, not just once for each function, so each row
    // starts from a reset seam.
    void init() { tmex::seam::reset(); }
    void chipSettings_data();
    void chipSettings();
    void badInputIsRefusedBeforeTheWire_data();
    void badInputIsRefusedBeforeTheWire();
    void alarmScanListsTheChipsOutsideTheirThresholds_data();
    void alarmScanListsTheChipsOutsideTheirThresholds();
};

void TestChipSettings::chipSettings_data()
{
    // The rows below must stream their values in the order and types of these columns. A plain
    // literal such as "ok" is stored as a QString, which is what the text columns expect.
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Power>("power");
    QTest::addColumn<bool>("root");  // the kernel master's sysfs writes
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("vanishAfterWrite");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reason");  // the start of the failure; "" for none
    QTest::addColumn<QString>("scratchpad");
    QTest::addColumn<QString>("eeprom");

    // What a new simulated chip holds: 12 bits, TL 70, TH 75. Rows that do not save expect it in
    // the EEPROM at the end, whatever they wrote to the scratchpad.
    const QString factory = QStringLiteral("12/70/75");
    for (Backend b : kBackends) {
        // The back end's name in front keeps the row names distinct and shows which back end
        // failed.
        const QByteArray n = backendName(b).toLatin1() + ": ";
        QTest::newRow(n + "settings read")
            << b << Power::External << true << QStringList() << false << "ok"
            << "" << factory << factory;
        QTest::newRow(n + "resolution and thresholds written, EEPROM kept")
            << b << Power::External << true
            << QStringList{"--resolution", "9", "--alarms", "-10:40"} << false << "ok"
            << ""
            << "9/-10/40" << factory;
        // The options are joined to their values with "=" here and given as separate arguments in
        // the row above, so both spellings go through the parser.
        QTest::newRow(n + "saved to EEPROM")
            << b << Power::External << true
            << QStringList{"--resolution=11", "--alarms=5:30", "--save"} << false << "ok"
            << ""
            << "11/5/30"
            << "11/5/30";
        // Only the thresholds are given, so the resolution must survive the write: 12/70/75
        // becomes 12/0/20, not just any resolution with 0/20.
        QTest::newRow(n + "parasite chip saved with the pull-up")
            << b << Power::Parasite << true << QStringList{"--alarms", "0:20", "--save"} << false
            << "ok"
            << ""
            << "12/0/20"
            << "12/0/20";
        QTest::newRow(n + "recall brings the EEPROM back")
            << b << Power::External << true << QStringList{"--recall"} << false << "ok"
            << "" << factory << factory;
        // Written, then gone before the read-back: said, not taken for done.
        QTest::newRow(n + "chip vanishes before the read-back")
            << b << Power::External << true << QStringList{"--resolution", "10"} << true << "error"
            << "the read-back failed"
            << "10/70/75" << factory;
    }
    // Without root w1_therm's copy cannot be asked for, and an unpowered
    // copy is never sent: the EEPROM keeps what it had.
    QTest::newRow("kernel: parasite copy refused without root")
        << Backend::Kernel << Power::Parasite << false << QStringList{"--alarms", "0:20", "--save"}
        << false << "error"
        << "Copy Scratchpad failed"
        << "12/0/20" << factory;
}

void TestChipSettings::chipSettings()
{
    QFETCH(Backend, backend);
    QFETCH(Power, power);
    QFETCH(bool, root);
    QFETCH(QStringList, args);
    QFETCH(bool, vanishAfterWrite);
    QFETCH(QString, status);
    QFETCH(QString, reason);
    QFETCH(QString, scratchpad);
    QFETCH(QString, eeprom);

    auto network = std::make_shared<tmex::sim::Network>();
    // The test keeps its own pointer to the chip, so that it can silence it during the run and
    // make it answer again afterwards.
    std::shared_ptr<tmex::sim::Thermometer> chip = addThermometer(*network, kB20Id, 23.5, power);
    BackendPort port(backend, network);
    port.attach();
    // kernel() is null on the other back ends, where root has no meaning; their rows all carry
    // true.
    if (port.kernel())
        port.kernel()->setRoot(root);

    // The command line is built as options, chip ID, port type, port number. The type goes before
    // the number.
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    argv.push_back(kB20Id);
    argv.push_back(std::to_string(port.portType()));
    argv.push_back(std::to_string(port.portNum()));
    chipcmd::ChipRequest request;
    std::string why;
    QVERIFY2(chipcmd::parseChipRequest(argv, request, why), why.c_str());

    chipcmd::RunHooks hooks;
    // The hook runs inside runChipRequest(), between the write and the read-back. The silenced
    // chip keeps what was written, which is why that row reports an error and still expects
    // 10/70/75 in the scratchpad.
    if (vanishAfterWrite)
        hooks.afterWrite = [&] { chip->setFault(tmex::sim::Thermometer::Fault::Silent); };
    std::string sessionFailure;
    const std::vector<chipcmd::ChipOutcome> outcomes =
        chipcmd::runChipRequest(request, sessionFailure, hooks);
    // Failures are reported at two levels: the session's here, and each chip's in its outcome.
    // Even in the rows that end in an error the session itself must have gone well.
    QCOMPARE(QString::fromStdString(sessionFailure), QString());
    // One ID was asked for, so one outcome is due. QCOMPARE returns from the function when it
    // fails, which keeps outcomes[0] from being read on an empty list.
    QCOMPARE(outcomes.size(), size_t(1));
    const chipcmd::ChipOutcome &o = outcomes[0];
    QCOMPARE(QString(chipcmd::statusWord(o.status)), status);
    // An outcome that went well says no failure; one that did not starts with its reason.
    if (reason.isEmpty())
        QCOMPARE(QString::fromStdString(o.failure), QString());
    else
        QVERIFY2(QString::fromStdString(o.failure).startsWith(reason), o.failure.c_str());
    // A temperature and a power supply are required only of an outcome that went well. Both are
    // tested for presence before they are dereferenced.
    if (status == QLatin1String("ok")) {
        QVERIFY(o.celsius);
        // 23.5 can be compared exactly at every resolution used here: it is 376 sixteenths, a
        // multiple of 8, so even the half-degree steps of 9 bits represent it.
        QCOMPARE(*o.celsius, 23.5);
        QVERIFY(o.power);
        QCOMPARE(*o.power == tmex::client::PowerSupply::Parasite, power == Power::Parasite);
    }

    // A chip still silent could not be read by heldBy(). In the rows that set no fault this
    // changes nothing.
    chip->setFault(tmex::sim::Thermometer::Fault::None);
    const Held held = heldBy(port, chip->rom());
    QCOMPARE(held.scratchpad, scratchpad);
    QCOMPARE(held.eeprom, eeprom);
}

void TestChipSettings::badInputIsRefusedBeforeTheWire_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("why");  // a part of the sentence
    // A DS2401's ID, valid but of no thermometer family.
    tmex::Rom serial{0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
    // The CRC is computed over the first seven bytes and stored in the eighth, so the ID itself is
    // valid and the refusal has to come from its family.
    serial[7] = tmex::crc8(serial.data(), 7);
    const QString serialId = QString::fromStdString(tmex::chipIdFromRom(serial));
    // As a QString the ID can be joined with "," below into the list form that names two chips in
    // one argument.
    const QString b20 = kB20Id;
    QTest::newRow("resolution 8") << QStringList{"--resolution", "8", b20} << "9, 10, 11 or 12";
    QTest::newRow("resolution 13") << QStringList{"--resolution=13", b20} << "9, 10, 11 or 12";
    QTest::newRow("resolution in words")
        << QStringList{"--resolution", "ten", b20} << "not \"ten\"";
    // The option stands last, so no argument is left to serve as its value.
    QTest::newRow("no resolution given") << QStringList{b20, "--resolution"} << "needs a value";
    QTest::newRow("thresholds reversed")
        << QStringList{"--alarms", "30:10", b20} << "above the high";
    // -56 here and 126 in the next row lie one degree outside the accepted range, so they pin both
    // of its ends.
    QTest::newRow("threshold below -55") << QStringList{"--alarms", "-56:10", b20} << "-55 to 125";
    QTest::newRow("threshold above 125") << QStringList{"--alarms", "10:126", b20} << "-55 to 125";
    QTest::newRow("thresholds without a colon")
        << QStringList{"--alarms", "10-30", b20} << "LOW:HIGH";
    QTest::newRow("a fraction of a degree")
        << QStringList{"--alarms", "10.5:30", b20} << "LOW:HIGH";
    QTest::newRow("an ID of another family")
        << QStringList{"--alarms", "10:30", serialId} << "no DS18x20 thermometer";
    // The DS18B20 could take 10 bits, but one chip in the list that cannot is enough to refuse the
    // request for both.
    QTest::newRow("a resolution for a DS18S20, beside a DS18B20")
        << QStringList{"--resolution", "10", b20 + "," + kS20Id} << "resolution is fixed";
    QTest::newRow("no ID") << QStringList{"--save"} << "which chip?";
    // The last digit is 9 instead of 8, which changes the family byte while the CRC pair stays 83,
    // so the two no longer agree.
    QTest::newRow("a bad ID") << QStringList{"--save", "8300.0007.5A3C.2129"}
                              << "no chip has this ID";
    QTest::newRow("an unknown option") << QStringList{"--resolutoin", "9", b20} << "unknown option";
    // The two 99s fill the places of port type and port number, which leaves the final 1 with no
    // place.
    QTest::newRow("a fourth argument")
        << QStringList{b20, "99", "99", "1"} << "unexpected argument";
}

// Each is said in one sentence, and nothing is asked of any chip: the
// request is refused whole before a session starts.
void TestChipSettings::badInputIsRefusedBeforeTheWire()
{
    QFETCH(QStringList, args);
    QFETCH(QString, why);
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());
    chipcmd::ChipRequest request;
    std::string said;
    // No network or port exists in this test: the parser alone has to refuse, from the arguments.
    QVERIFY(!chipcmd::parseChipRequest(argv, request, said));
    QVERIFY2(QString::fromStdString(said).contains(why), said.c_str());
}

void TestChipSettings::alarmScanListsTheChipsOutsideTheirThresholds_data()
{
    QTest::addColumn<Backend>("backend");
    for (Backend b : kBackends)
        QTest::newRow(backendName(b).toLatin1()) << b;
}

// The DS18B20 at 23.5 inside 10:30, the DS18S20 at 22.5 below its factory
// 70:75: the alarm scan lists the DS18S20 alone, with its thresholds.
void TestChipSettings::alarmScanListsTheChipsOutsideTheirThresholds()
{
    QFETCH(Backend, backend);
    auto network = std::make_shared<tmex::sim::Network>();
    addThermometer(*network, kB20Id, 23.5);
    addThermometer(*network, kS20Id, 22.5);
    BackendPort port(backend, network);
    port.attach();
    chipcmd::ChipRequest request;
    std::string why;
    // Only the DS18B20 is named, so the DS18S20 keeps its factory thresholds. Without --save the
    // new ones go no further than the scratchpad, which is enough for the scan that follows.
    QVERIFY2(
        chipcmd::parseChipRequest({"--alarms", "10:30", kB20Id, std::to_string(port.portType()),
                                   std::to_string(port.portNum())},
                                  request, why),
        why.c_str());
    std::string sessionFailure;
    // exitFor() reduces the outcomes to the command's exit code. The scan below means nothing
    // unless this write succeeded, so it is checked first.
    QCOMPARE(chipcmd::exitFor(chipcmd::runChipRequest(request, sessionFailure)),
             int(chipcmd::kChipOk));

    ScanSettings settings;
    settings.alarms = true;
    const NetworkScan scan =
        scanPort(port.portType(), port.portNum(), "the test's port", settings, stderr);
    QCOMPARE(scan.exit, int(kScanChipsFound));
    // A count of two would mean that the DS18B20 was listed despite lying inside its thresholds.
    // The check also guards the chips[0] reads below.
    QCOMPARE(scan.chips.size(), size_t(1));
    QCOMPARE(QString::fromStdString(tmex::chipIdFromRom(scan.chips[0].rom)), QString(kS20Id));
    // The thresholds are looked up by ROM. The 9 in front is the DS18S20's fixed resolution.
    QCOMPARE(settingsText(scan.thresholds.at(scan.chips[0].rom)), QStringLiteral("9/70/75"));
}

// This main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestChipSettings)
#include "tst_chip_settings.moc"
