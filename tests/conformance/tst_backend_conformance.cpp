// What a person does through the eight calls and the window, case by case,
// on every back end: the simulated network, the DS2480B on its emulator and
// a kernel master on its model of the kernel's netlink side. One row a case
// and a back end; where the back ends differ by nature (a kernel master has
// no strong pull-up and sees no short) the row says what that back end does.
#include <set>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/conformance/backend_port.h"
#include "tests/support/gui/program_actions.h"
#include "tests/support/gui/program_fixture.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/reading_engine.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/kernel_w1/w1_connection.h"

using namespace conformance;
using namespace gui_test;
using tmex::LineCondition;
using tmex::seam::Function;
using Fault = tmex::sim::Thermometer::Fault;
using Power = tmex::sim::Thermometer::Power;

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Power)
Q_DECLARE_METATYPE(tmex::LineCondition)

namespace {

const Backend kBackends[] = {Backend::Simulated, Backend::Ds2480b, Backend::Kernel};

// A DS18B20 whose ROM differs from the test network's DS18B20 late in the
// search order, so the kernel's own searches end on it, not on ours.
tmex::Rom foundLastRom()
{
    tmex::Rom rom{};
    tmex::romFromChipId(kB20Id, rom);
    rom[1] |= 0x02;
    rom[7] = tmex::crc8(rom.data(), 7);
    return rom;
}

const QString kNotOnTheMicroLan = QStringLiteral(
    "^TMStrongAccess call returned zero, indicating that the specified chip not on the "
    "MicroLan\\.$");

QString readingLine(const char *degrees, int stars)
{
    return QStringLiteral("%1 degrees C: ~").arg(QLatin1String(degrees), 9)
           + QString(stars, QLatin1Char('*')) + QString(41 - stars, QLatin1Char(' '))
           + QStringLiteral("~");
}

// The test network: the DS18B20 at `celsius` (its chip into `b20`), the
// DS18S20 at 22.5 and a third chip found last; or, for `power` Parasite,
// one parasite-powered DS18B20 at 21.0 that converts in real time.
std::shared_ptr<tmex::sim::Network> networkFor(double celsius, Power power,
                                               std::shared_ptr<tmex::sim::Thermometer> *b20)
{
    if (power == Power::Parasite) {
        auto network = std::make_shared<tmex::sim::Network>();
        *b20 = addThermometer(*network, kB20Id, 21.0, Power::Parasite);
        return network;
    }
    auto network = makeTestNetwork(celsius, b20);
    network->add(std::make_shared<tmex::sim::Thermometer>(foundLastRom(), Power::External, 30.0));
    return network;
}

bool matchesEach(const QStringList &lines, const QStringList &patterns)
{
    if (lines.size() != patterns.size())
        return false;
    for (int i = 0; i < lines.size(); ++i)
        if (!QRegularExpression(patterns[i]).match(lines[i]).hasMatch())
            return false;
    return true;
}

}  // namespace

class TestBackendConformance : public QObject {
    Q_OBJECT

private slots:
    void windowReading_data();
    void windowReading();
    void driverCalls_data();
    void driverCalls();
    void readingEngine_data();
    void readingEngine();
    void readingsResumeWhenTheDs2480bComesBack();
};

void TestBackendConformance::windowReading_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<double>("celsius");
    QTest::addColumn<Power>("power");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("chipId");
    QTest::addColumn<bool>("showRaw");
    QTest::addColumn<bool>("shortAfterSetup");
    QTest::addColumn<QStringList>("lines");     // the new lines of the readings pane
    QTest::addColumn<QStringList>("messages");  // a pattern each for the panes' new lines
    QTest::addColumn<LineCondition>("line");    // what the driver last learnt of the line

    const QString raw2506 =
        QStringLiteral("^^^The raw values from the chip were: 1  145 (Basis of value shown above)");
    for (Backend b : kBackends) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(
                       QStringLiteral("%1, %2").arg(QLatin1String(name), backendName(b))))
                   << b;
        };
        row("good reading with raw values")
            << 25.0625 << Power::External << Fault::None << QString(kB20Id) << true << false
            << QStringList{readingLine("25.06", 18), raw2506} << QStringList{}
            << LineCondition::Answered;
        row("good reading below the scale")
            << -10.125 << Power::External << Fault::None << QString(kB20Id) << false << false
            << QStringList{readingLine("-10.12", 0)} << QStringList{} << LineCondition::Answered;
        row("chip missing") << 25.0625 << Power::External << Fault::None
                            << QStringLiteral("1111.2222.3333.4444") << false << false
                            << QStringList{} << QStringList{kNotOnTheMicroLan}
                            << LineCondition::Answered;
        row("bad scratchpad CRC")
            << 25.0625 << Power::External << Fault::BadScratchpadCrc << QString(kB20Id) << false
            << false << QStringList{}
            << QStringList{QStringLiteral(
                   "^The scratchpad's CRC check failed; the nine bytes read were: 91 01 ")}
            << LineCondition::Answered;
        row("chip silent") << 25.0625 << Power::External << Fault::Silent << QString(kB20Id)
                           << false << false << QStringList{} << QStringList{kNotOnTheMicroLan}
                           << LineCondition::Answered;
        // The driver sends Convert T with the pull-up armed, so the program's
        // own pull-up call a whole exchange later finds it on; a kernel
        // master, which gives programs no pull-up, has its w1_therm convert
        // the chip with the kernel's own.
        row("parasite chip") << 21.0 << Power::Parasite << Fault::None << QString(kB20Id) << false
                             << false << QStringList{readingLine("21.00", 10)} << QStringList{}
                             << LineCondition::Answered;
        // The window keeps its own text for a chip it cannot reach, and
        // says what the driver knows more: the line held low. A kernel master reads a line held low as a
        // presence pulse, so its driver asks the line when the strong
        // access's search path strays: it reads low.
        row("line shorted after set-up")
            << 25.0625 << Power::External << Fault::None << QString(kB20Id) << false << true
            << QStringList{}
            << QStringList{QStringLiteral("^The MicroLan is held low: the 1-Wire line is shorted"),
                           kNotOnTheMicroLan}
            << LineCondition::Shorted;
    }
}

void TestBackendConformance::windowReading()
{
    QFETCH(Backend, backend);
    QFETCH(double, celsius);
    QFETCH(Power, power);
    QFETCH(Fault, fault);
    QFETCH(QString, chipId);
    QFETCH(bool, showRaw);
    QFETCH(bool, shortAfterSetup);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, messages);
    QFETCH(LineCondition, line);

    std::shared_ptr<tmex::sim::Thermometer> b20;
    BackendPort port(backend, networkFor(celsius, power, &b20));
    ProgramFixture fx;
    port.attach();
    const bool parasite = power == Power::Parasite;
    CHECKED(fx.start(true, /*fastConversions=*/!parasite));
    if (parasite)
        fx.form->eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("800"));
    fx.form->eChipID0->setText(chipId);
    fx.form->cbShowRawValues->setChecked(showRaw);

    fx.mark();
    CHECKED(usePort(fx, port.portType(), port.portNum()));
    const auto starts = callsOf(fx.callsSinceMark(), Function::TMExtendedStartSession);
    QVERIFY(!starts.empty());
    QCOMPARE(starts.back().args, (std::vector<int32_t>{port.portNum(), port.portType()}));
    QCOMPARE(callsOf(fx.callsSinceMark(), Function::TMSetup).back().result, 1);
    b20->setFault(fault);
    if (shortAfterSetup)
        port.network().setShorted(true);

    // Twice: the second reading finds the line as the first left it (and,
    // on the kernel, after the kernel's own searches).
    for (int i = 0; i < 2; ++i) {
        fx.mark();
        const long writesBefore = tmex::ds2480b::traffic().writes;
        QStringList got;
        QCOMPARE(readingLines(fx, got), lines);
        QVERIFY2(matchesEach(got, messages), qPrintable(got.join('\n')));
        QCOMPARE(tmex::lineCondition(), line);
        // Every call went to the session on this back end's port.
        const auto calls = fx.callsSinceMark();
        QVERIFY(!calls.empty());
        for (const auto &c : calls)
            QCOMPARE(c.args.at(0), fx.form->liSessHdl);
        // A good reading costs the serial adapter five round trips: the
        // selection and Convert T, the pull-up off, and the selection, Read
        // Scratchpad and its nine bytes in one.
        if (backend == Backend::Ds2480b && !lines.isEmpty() && !parasite)
            QCOMPARE(tmex::ds2480b::traffic().writes - writesBefore, 5L);
    }
    if (backend == Backend::Kernel)
        QVERIFY(port.kernel()->automaticSearches() > 0);
}

void TestBackendConformance::driverCalls_data()
{
    QTest::addColumn<Backend>("backend");
    // On a line shorted after set-up: what the access calls give, what the
    // driver learnt of the line and says of it, and what a new search finds.
    QTest::addColumn<int>("accessWhenShorted");
    QTest::addColumn<LineCondition>("whenShorted");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("searchWhenShorted");
    // TMSetup on a line shorted before it.
    QTest::addColumn<int>("setupWhenShorted");
    const QString shorted = QStringLiteral("the 1-Wire line is shorted");
    QTest::newRow("simulated") << Backend::Simulated << 0 << LineCondition::Shorted << shorted << 0
                               << int(kSetupShorted);
    QTest::newRow("DS2480B") << Backend::Ds2480b << 0 << LineCondition::Shorted << shorted << 0
                             << int(kSetupShorted);
    // The kernel's reset reply reads a line held low as a presence pulse:
    // Match ROM goes through (the strong access, whose search path strays,
    // asks the line). What comes after tells the short: the nine zeros of
    // the scratchpad, and a search that reads zeros.
    QTest::newRow("kernel") << Backend::Kernel << 1 << LineCondition::Answered << QString() << 0
                            << int(kSetupOk);
}

// Through the calls the tools make: the search lists every chip; a shorted
// line is named as such where the adapter can see it, both at set-up and
// while reading; and once mended the line answers again.
void TestBackendConformance::driverCalls()
{
    QFETCH(Backend, backend);
    QFETCH(int, accessWhenShorted);
    QFETCH(LineCondition, whenShorted);
    QFETCH(QString, reason);
    QFETCH(int, searchWhenShorted);
    QFETCH(int, setupWhenShorted);
    const QLatin1String shortedText("the 1-Wire line is shorted");

    std::shared_ptr<tmex::sim::Thermometer> b20;
    BackendPort port(backend, networkFor(21.0, Power::External, &b20));
    tmex::seam::reset();
    port.attach();
    {
        tmex::client::Session s(port.portNum(), port.portType());
        QVERIFY(s.started());
        QCOMPARE(int(s.setup()), int(kSetupOk));
        std::set<std::string> found;
        tmex::Rom rom{};
        for (int r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom); r == 1;
             r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
            found.insert(tmex::chipIdFromRom(rom));
        QCOMPARE(found,
                 (std::set<std::string>{kB20Id, kS20Id, tmex::chipIdFromRom(foundLastRom())}));
        QCOMPARE(tmex::lineCondition(), LineCondition::Answered);

        int16_t words[8];
        for (int i = 0; i < 8; ++i)
            words[i] = b20->rom()[size_t(i)];
        QCOMPARE(int(TMRom(s.handle(), s.stateBuffer(), words)), 1);
        port.network().setShorted(true);
        QCOMPARE(int(TMStrongAccess(s.handle(), s.stateBuffer())), 0);
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), accessWhenShorted);
        QCOMPARE(tmex::lineCondition(), whenShorted);
        const QString said = QString::fromStdString(tmex::lineReason());
        QVERIFY2(reason.isEmpty() ? said.isEmpty() : said.startsWith(reason), qPrintable(said));
        if (accessWhenShorted == 1) {
            // The kernel master writes the command with its selection and
            // reads nothing of it back: the zeros that follow tell.
            QCOMPARE(int(TMTouchByte(s.handle(), 0xBE)), 0xBE);
            for (int i = 0; i < 9; ++i)
                QCOMPARE(int(TMTouchByte(s.handle(), 0xFF)), 0);
            QCOMPARE(tmex::lineCondition(), LineCondition::Shorted);
        }
        QCOMPARE(int(tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom)),
                 searchWhenShorted);
        // Every back end names the short, and no chip of family 00.
        QCOMPARE(tmex::lineCondition(), LineCondition::Shorted);
        QVERIFY2(QString::fromStdString(tmex::lineReason()).startsWith(shortedText),
                 tmex::lineReason().c_str());

        port.network().setShorted(false);
        QCOMPARE(int(TMStrongAccess(s.handle(), s.stateBuffer())), 1);
        QCOMPARE(tmex::lineCondition(), LineCondition::Answered);
        QCOMPARE(QString::fromStdString(tmex::lineReason()), QString());
    }

    port.network().setShorted(true);
    tmex::client::Session s(port.portNum(), port.portType());
    QVERIFY(s.started());
    QCOMPARE(int(s.setup()), setupWhenShorted);
    if (setupWhenShorted == kSetupShorted) {
        QCOMPARE(tmex::lineCondition(), LineCondition::Shorted);
        QVERIFY2(QString::fromStdString(tmex::setupFailureReason())
                     .startsWith(QLatin1String("the 1-Wire line is shorted")),
                 tmex::setupFailureReason().c_str());
    }
}

void TestBackendConformance::readingEngine_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Power>("power");
    for (Backend backend : kBackends) {
        const QByteArray name = backendName(backend).toUtf8();
        QTest::newRow(name + ", powered chips") << backend << Power::External;
        QTest::newRow(name + ", a parasite chip") << backend << Power::Parasite;
    }
}

// The commands' reading engine: every chip the search finds read right with
// one conversion, a parasite one through its pull-up; then, the line
// shorted, a chip's read says so where the adapter can tell (a kernel master
// reads the line held low: zeros).
void TestBackendConformance::readingEngine()
{
    QFETCH(Backend, backend);
    QFETCH(Power, power);
    std::shared_ptr<tmex::sim::Thermometer> b20;
    BackendPort port(backend, networkFor(21.0, power, &b20));
    tmex::seam::reset();
    port.attach();
    tmex::client::Session s(port.portNum(), port.portType());
    QVERIFY(s.started());
    QCOMPARE(int(s.setup()), int(kSetupOk));
    std::vector<tmex::Rom> roms;
    QCOMPARE(tmex::client::searchChips(s, roms, 100), 0);
    QCOMPARE(roms.size(), size_t(power == Power::Parasite ? 1 : 3));
    tmex::client::EngineOptions options;
    if (power == Power::External)  // the powered network's clock leaps: converted at once
        options.wait = [](std::chrono::microseconds) { return true; };
    tmex::client::ReadingEngine engine(options);
    const long writesBefore = tmex::ds2480b::traffic().writes;
    tmex::kernel_w1::resetTraffic();
    const auto readings = engine.readAll(s, roms, engine.conversionWait(roms));
    // Powered chips: the power question, the Convert T and each chip's read,
    // one round trip each on the adapters that make round trips.
    if (power == Power::External && backend == Backend::Ds2480b)
        QCOMPARE(tmex::ds2480b::traffic().writes - writesBefore, long(2 + roms.size()));
    if (power == Power::External && backend == Backend::Kernel)
        QCOMPARE(tmex::kernel_w1::traffic().requests, long(2 + roms.size()));
    for (const tmex::client::ChipReading &r : readings) {
        const QString id = QString::fromStdString(tmex::chipIdFromRom(r.rom));
        QVERIFY2(r.status == tmex::client::ChipStatus::Ok,
                 qPrintable(id + ": " + QString::fromStdString(tmex::client::describe(r))));
        QCOMPARE(r.celsius, r.rom == b20->rom() ? 21.0 : r.rom == foundLastRom() ? 30.0 : 22.5);
    }

    port.network().setShorted(true);
    const tmex::client::ChipReading shorted = engine.readChip(s, b20->rom());
    // A kernel master reads the line held low as a presence and zeros; the
    // zeros tell it is shorted.
    QCOMPARE(tmex::client::statusWord(shorted.status),
             backend == Backend::Kernel ? "crc" : "missing");
    QCOMPARE(shorted.heldLow(), backend == Backend::Kernel);
    QVERIFY(tmex::client::lineShorted(s));
}

// Unplugged mid-run: the reading fails with a message; plugged back in,
// the next reading works without the user doing anything. Only the serial
// adapter can be pulled out.
void TestBackendConformance::readingsResumeWhenTheDs2480bComesBack()
{
    std::shared_ptr<tmex::sim::Thermometer> b20;
    BackendPort port(Backend::Ds2480b, networkFor(25.0625, Power::External, &b20));
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(false);
    fx.mark();
    CHECKED(usePort(fx, port.portType(), port.portNum()));
    QStringList messages;
    QCOMPARE(readingLines(fx, messages), QStringList{readingLine("25.06", 18)});
    QVERIFY(messages.isEmpty());

    port.adapter()->emulator->unplug();
    QVERIFY(readingLines(fx, messages).isEmpty());
    QCOMPARE(messages.value(0), QStringLiteral("TMStrongAccess call returned error code -12"));

    std::string whyNot;
    QVERIFY2(port.adapter()->emulator->replug(whyNot), whyNot.c_str());
    QCOMPARE(readingLines(fx, messages), QStringList{readingLine("25.06", 18)});
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
}

QTEST_MAIN(TestBackendConformance)
#include "tst_backend_conformance.moc"
