// The logger's cycle on networks built for each test: the simulated one
// through the driver (its calls read back from the seam) and the emulated
// DS2480B on a pseudo-terminal. The chips' clock is moved on by each
// conversion wait instead of sleeping through it, but in the one test where
// the real wait, on the line's real timing, is the point.
#include <atomic>
#include <thread>

#include <QtTest>

#include "commands/log/cycle/chip_ids.h"
#include "commands/log/cycle/reading_cycle.h"
#include "commands/log/outage_notes.h"
#include "tests/support/driver/driver_test_helpers.h"
#include "tests/support/ds2480b/emulated_adapter.h"
#include "tests/support/kernel_w1/kernel_fixture.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/ds18x20_settings.h"

using namespace qvr264log;
using drivertest::Power;
using tmex::seam::Function;

namespace {

constexpr int16_t kTestPort = 7;

// Time as the test's chips see it: the steady clock, moved on by every
// conversion wait a cycle makes instead of sleeping. The emulated adapter's
// thread reads it too.
class SkippingClock : public tmex::sim::Clock {
public:
    std::chrono::nanoseconds now() const override
    {
        return std::chrono::steady_clock::now().time_since_epoch()
               + std::chrono::nanoseconds(skipped_.load());
    }
    void skip(std::chrono::nanoseconds d) { skipped_ += d.count(); }

private:
    std::atomic<int64_t> skipped_{0};
};
const auto testClock = std::make_shared<SkippingClock>();

std::shared_ptr<tmex::sim::Network> newNetwork()
{
    return std::make_shared<tmex::sim::Network>(testClock);
}

// A cycle on one adapter with everything it says collected.
struct CycleRun {
    DriverSession session;
    std::vector<Reading> lines;
    QStringList notes;
    std::function<void(const Reading &)> afterLine;
    bool askPower;
    // How a conversion wait passes: the test clock moved on, by default;
    // unset, a real sleep.
    std::function<void(std::chrono::microseconds)> skip = [](std::chrono::microseconds d) {
        testClock->skip(d);
    };
    std::function<void(const std::string &)> noteTap;  // each note as it comes
    ReadingCycle cycle;

    CycleRun(int16_t adapterType, int16_t port, std::vector<tmex::Rom> ids = {},
             std::chrono::seconds rescan = std::chrono::seconds(0), bool askPowers = false)
        : session(adapterType, port), askPower(askPowers),
          cycle(session, std::move(ids), rescan, hooks())
    {
    }
    CycleHooks hooks()
    {
        CycleHooks h;
        h.line = [this](const Reading &r) {
            lines.push_back(r);
            if (afterLine)
                afterLine(r);
        };
        h.note = [this](const std::string &s) {
            notes << QString::fromStdString(s);
            if (noteTap)
                noteTap(s);
        };
        h.askPower = askPower;
        h.wait = [this](std::chrono::microseconds d) {
            if (skip)
                skip(d);
            else
                std::this_thread::sleep_for(d);
            return true;
        };
        return h;
    }
    CycleResult run()
    {
        lines.clear();
        notes.clear();
        return cycle.run();
    }
};

int callsOf(Function f)
{
    int n = 0;
    for (const auto &c : tmex::seam::calls())
        n += c.function == f;
    return n;
}

// Whole commands sent with `byte` as their function command.
int commands(uint8_t byte)
{
    return drivertest::commandsSent(tmex::seam::calls(), byte);
}

// TL and TH (and the resolution) written into a chip's scratchpad, in a
// session of its own, as qvr264-chip writes them.
void setThresholds(int16_t port, const tmex::Rom &rom, int low, int high, int bits = 12)
{
    tmex::client::Session s(port, kPortTypeSimulated);
    QVERIFY(s.started() && s.setup() == kSetupOk);
    std::string why;
    QVERIFY2(tmex::client::writeScratchpadOf(s, rom, *tmex::ds18x20::findFamily(rom[0]),
                                             {bits, low, high}, why),
             why.c_str());
}

// The chips that answer an Alarm Search: those whose own flag the last
// conversion set.
std::vector<tmex::Rom> alarmSearch(int16_t port)
{
    tmex::client::Session s(port, kPortTypeSimulated);
    std::vector<tmex::Rom> found;
    if (!s.started() || s.setup() != kSetupOk)
        return found;
    tmex::Rom rom{};
    for (int16_t r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom, true); r == 1;
         r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom, true))
        found.push_back(rom);
    return found;
}

// The test clock moved on by each wait, every one but the zero waits
// between lines kept in `waits`.
std::function<void(std::chrono::microseconds)> recordingWaits(
    std::vector<std::chrono::microseconds> &waits)
{
    return [&waits](std::chrono::microseconds d) {
        if (d.count())
            waits.push_back(d);
        testClock->skip(d);
    };
}

QString statusOf(const Reading &r)
{
    return QString::fromLatin1(statusText(r.status));
}

}  // namespace

class TestLogCycle : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { tmex::seam::reset(); }

    // A shorted line is said as such, once when it begins and once when it
    // ends, whether it was there before the cycle or came during the reads;
    // the chips' lines say "short" meanwhile, not "missing" or "crc".
    void aShortedLineIsCalledShorted_data()
    {
        QTest::addColumn<int>("adapterType");
        QTest::addColumn<bool>("ids");  // the chips given, not searched for
        QTest::newRow("simulated network") << int(kPortTypeSimulated) << false;
        QTest::newRow("DS2480B") << int(kPortTypeDs2480b) << false;
        // A kernel master reads a line held low as a presence pulse and
        // zeros: the search's all-zero ROM and the all-zero scratchpad.
        QTest::newRow("kernel master") << int(kPortTypeKernelW1) << false;
        QTest::newRow("kernel master, chips given") << int(kPortTypeKernelW1) << true;
    }
    void aShortedLineIsCalledShorted()
    {
        QFETCH(int, adapterType);
        QFETCH(bool, ids);
        const char *const chips[] = {"8300.0007.5A3C.2128", "A600.000A.1B2C.3D28"};
        std::unique_ptr<kerneltest::KernelFixture> kernel;
        std::shared_ptr<tmex::sim::Network> network;
        if (adapterType == kPortTypeKernelW1) {
            // Both powered: the kernel converts a parasite chip through
            // w1_therm, which the other rows need not.
            kernel = std::make_unique<kerneltest::KernelFixture>();
            network = kernel->line({{chips[0], 20.0}, {chips[1], 22.0}}, Power::External, true);
            kernel->model->addMaster(network);
        } else {
            network = newNetwork();
            addThermometer(*network, chips[0], 20.0);
            addThermometer(*network, chips[1], 22.0, Power::Parasite);
        }
        std::unique_ptr<EmulatedAdapter> adapter;
        int16_t port = kTestPort;
        if (adapterType == kPortTypeDs2480b) {
            adapter = std::make_unique<EmulatedAdapter>(network, 63);
            port = adapter->port;
        } else if (adapterType == kPortTypeKernelW1) {
            port = 0;
        } else {
            tmex::seam::useNetwork(kTestPort, network);
        }
        std::vector<tmex::Rom> given;
        if (ids)
            given = {drivertest::rom(chips[0]), drivertest::rom(chips[1])};
        CycleRun run(int16_t(adapterType), port, given);
        if (kernel)
            run.skip = nullptr;  // its line keeps real time
        auto statuses = [&] {
            QStringList out;
            for (const Reading &r : run.lines)
                out << statusOf(r);
            return out;
        };
        // The driver's words, with the device and what to check.
        const QRegularExpression began(
            "^the 1-Wire line is shorted( on \\S+)?: check the wiring [^;]*; "
            "lines say \"short\" until it is mended$");
        run.run();
        QCOMPARE(statuses(), (QStringList{"ok", "ok"}));

        network->setShorted(true);
        run.run();
        QCOMPARE(statuses(), (QStringList{"short", "short"}));
        QVERIFY2(run.notes.size() == 1 && began.match(run.notes.value(0)).hasMatch(),
                 qPrintable(run.notes.join('\n')));
        run.run();
        QCOMPARE(statuses(), (QStringList{"short", "short"}));
        QVERIFY2(run.notes.isEmpty(), qPrintable(run.notes.join('\n')));

        network->setShorted(false);
        run.run();
        QCOMPARE(statuses(), (QStringList{"ok", "ok"}));
        QCOMPARE(run.notes,
                 QStringList{"the 1-Wire line is no longer shorted, after 4 lines of \"short\""});

        // Shorted after the first chip's read: the second is not called missing.
        run.afterLine = [&](const Reading &) {
            if (run.lines.size() == 1)
                network->setShorted(true);
        };
        run.run();
        QCOMPARE(statuses(), (QStringList{"ok", "short"}));
        QVERIFY2(run.notes.size() == 1 && began.match(run.notes.value(0)).hasMatch(),
                 qPrintable(run.notes.join('\n')));
    }

    // Every chip converts in the one Convert T; then each is read once.
    void hundredChipsAreOneConversionAndTheirReads()
    {
        auto network = newNetwork();
        const std::vector<tmex::Rom> roms = drivertest::generatedRoms(100);
        for (size_t i = 0; i < roms.size(); ++i)
            network->add(std::make_shared<tmex::sim::Thermometer>(roms[i], Power::External,
                                                                  -20.0 + 0.5 * double(i)));
        tmex::seam::useNetwork(kTestPort, network);
        CycleRun run(kPortTypeSimulated, kTestPort);
        const CycleResult result = run.run();

        QCOMPARE(result.lines, 100);
        QCOMPARE(result.failed, 0);
        QCOMPARE(commands(0xB4), 1);  // the power question, to every chip at once
        QCOMPARE(commands(0x44), 1);
        QCOMPARE(commands(0xBE), 100);
        // Nothing else goes on the line: no reset only to see who is there,
        // no byte by byte.
        QCOMPARE(callsOf(Function::SessionCommand), 102);
        QCOMPARE(callsOf(Function::TMAccess) + callsOf(Function::TMTouchByte)
                     + callsOf(Function::SessionSkipRom),
                 0);
        QCOMPARE(run.notes, QStringList{"found 100 thermometers"});
        for (const Reading &r : run.lines) {
            const auto at = std::find(roms.begin(), roms.end(), r.rom);
            QVERIFY(at != roms.end());
            const double expected = -20.0 + 0.5 * double(at - roms.begin());
            QCOMPARE(statusOf(r), QString("ok"));
            QCOMPARE(r.temperature.bits, 12);
            QCOMPARE(r.temperature.sixteenths, int(expected * 16));
            QCOMPARE(r.time, run.lines.front().time);  // one conversion, one time
        }
    }

    // The alarm worked out from each scratchpad is the flag the chip itself
    // set in the same conversion (an Alarm Search finds just those chips),
    // at and beyond either threshold, below zero and on the DS18S20; the
    // thresholds come with every read line, the alarm with ok ones only.
    void theAlarmIsTheChipsOwnFlag()
    {
        struct Case {
            const char *id;
            double celsius;
            int low, high;
            bool alarm;
        };
        std::vector<std::shared_ptr<tmex::sim::Thermometer>> chips;
        const Case cases[] = {
            {"8300.0007.5A3C.2128", 20.0, 15, 25, false},  // inside
            {"A600.000A.1B2C.3D28", 25.5, 15, 25, true},   // above TH
            {"2900.0000.0000.0128", 25.0, 10, 25, true},   // at TH
            {"7000.0000.0000.0228", -3.0, -3, 10, true},   // at TL, below zero
            {"4700.0000.0000.0328", -0.5, -1, 10, true},   // -0.5 rounds down to TL
            {"0F00.0802.A1B7.E410", 22.5, 22, 30, true},   // DS18S20 at TL
            {"2700.0000.0000.0410", 22.5, 10, 30, false},  // DS18S20 inside
        };
        auto network = newNetwork();
        for (const Case &c : cases) {
            chips.push_back(drivertest::thermometer(c.id, Power::External, c.celsius));
            network->add(chips.back());
        }

        tmex::seam::useNetwork(kTestPort, network);
        for (const Case &c : cases)
            setThresholds(kTestPort, drivertest::rom(c.id), c.low, c.high);
        CycleRun run(kPortTypeSimulated, kTestPort);
        run.run();
        const std::vector<tmex::Rom> flagged = alarmSearch(kTestPort);
        QCOMPARE(run.lines.size(), std::size(cases));
        for (const Case &c : cases) {
            const tmex::Rom rom = drivertest::rom(c.id);
            const auto line = std::find_if(run.lines.begin(), run.lines.end(),
                                           [&](const Reading &r) { return r.rom == rom; });
            QVERIFY2(line != run.lines.end(), c.id);
            QCOMPARE(statusOf(*line), QString("ok"));
            QVERIFY2(line->alarm == std::optional<bool>(c.alarm), c.id);
            const bool chipFlag = std::find(flagged.begin(), flagged.end(), rom) != flagged.end();
            QVERIFY2(chipFlag == c.alarm, c.id);
            QVERIFY(line->thresholds);
            QCOMPARE(line->thresholds->low, c.low);
            QCOMPARE(line->thresholds->high, c.high);
        }
        // The cycle made no Alarm Search of its own: the alarm came with the reads.
        int alarmSearches = 0;
        for (const auto &c : tmex::seam::calls())
            alarmSearches +=
                c.function == Function::SessionSearch && c.args.size() > 2 && c.args[2] == 0xEC;
        QCOMPARE(alarmSearches, int(flagged.size()) + 1);  // alarmSearch()'s own

        // A chip not read has neither.
        chips.front()->setFault(tmex::sim::Thermometer::Fault::Silent);
        run.run();
        const tmex::Rom gone = drivertest::rom(cases[0].id);
        for (const Reading &r : run.lines) {
            QCOMPARE(statusOf(r), QString(r.rom == gone ? "missing" : "ok"));
            QCOMPARE(bool(r.alarm), r.rom != gone);
            QCOMPARE(bool(r.thresholds), r.rom != gone);
        }
    }

    // A parasite-powered chip that joins between two searches is not yet a
    // chip of the cycle, yet it hears every Convert T: the power question
    // to the whole line finds it, and the Convert T goes with the pull-up.
    void aParasiteChipThatJoinsBetweenSearchesGetsThePullup()
    {
        auto network = newNetwork();
        addThermometer(*network, "8300.0007.5A3C.2128", 20.0);
        tmex::seam::useNetwork(kTestPort, network);
        CycleRun run(kPortTypeSimulated, kTestPort, {}, std::chrono::seconds(3600));
        run.run();
        QCOMPARE(drivertest::commandsSent(tmex::seam::calls(), 0x44, false), 1);
        auto joined = addThermometer(*network, "A600.000A.1B2C.3D28", 23.25, Power::Parasite);
        const size_t before = tmex::seam::calls().size();
        run.run();
        std::vector<tmex::seam::CallRecord> calls = tmex::seam::calls();
        calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(before));
        QCOMPARE(run.lines.size(), size_t(1));  // not searched for yet
        QVERIFY(std::none_of(calls.begin(), calls.end(), [](const tmex::seam::CallRecord &c) {
            return c.function == Function::SessionSearch;
        }));
        QCOMPARE(drivertest::commandsSent(calls, 0x44, true), 1);
        QCOMPARE(drivertest::commandsSent(calls, 0x44, false), 0);
        // It converted on the pull-up: its scratchpad holds its temperature.
        tmex::client::Session s(kTestPort, kPortTypeSimulated);
        QCOMPARE(int(s.setup()), int(kSetupOk));
        const tmex::client::ChipReading read =
            tmex::client::ReadingEngine().readChip(s, joined->rom());
        QCOMPARE(tmex::client::statusWord(read.status), "ok");
        QCOMPARE(read.celsius, 23.25);
    }

    // Each chip is asked its power once, not every cycle; once a search has
    // missed it, it is asked again when it is back.
    void aChipsPowerIsAskedOnceUntilASearchMissesIt()
    {
        auto network = newNetwork();
        auto chip = addThermometer(*network, "A600.000A.1B2C.3D28", 23.25, Power::Parasite);
        tmex::seam::useNetwork(kTestPort, network);
        CycleRun run(kPortTypeSimulated, kTestPort, {}, std::chrono::seconds(0), true);
        // The power question to one chip is the one that names a ROM.
        auto asked = [] {
            int n = 0;
            for (const auto &c : tmex::seam::calls())
                n += c.function == Function::SessionCommand && c.args[1] == 0xB4 && c.args[4];
            return n;
        };
        for (int i = 0; i < 3; ++i)
            run.run();
        QCOMPARE(asked(), 1);
        QCOMPARE(int(run.lines.at(0).power), int(PowerSupply::Parasite));
        chip->setFault(tmex::sim::Thermometer::Fault::Silent);
        run.run();
        chip->setFault(tmex::sim::Thermometer::Fault::None);
        run.run();
        run.run();
        QCOMPARE(asked(), 2);
        QCOMPARE(int(run.lines.at(0).power), int(PowerSupply::Parasite));
    }

    // Each cycle waits the conversion of the slowest resolution on the line,
    // from the first cycle on once the resolutions have been learnt; a chip
    // not read yet, or a DS18S20, is waited for 750 ms.
    void theWaitIsTheSlowestResolutions_data()
    {
        QTest::addColumn<QList<int>>("bits");  // per DS18B20; 0: a DS18S20
        QTest::addColumn<bool>("learnt");
        QTest::addColumn<int>("firstWait");  // microseconds
        QTest::addColumn<int>("wait");
        QTest::newRow("one chip at 9 bits") << QList<int>{9} << true << 93750 << 93750;
        QTest::newRow("9 and 10 bits") << QList<int>{9, 10} << true << 187500 << 187500;
        QTest::newRow("9, 11 and 10 bits") << QList<int>{9, 11, 10} << true << 375000 << 375000;
        QTest::newRow("12 bits") << QList<int>{12, 9} << true << 750000 << 750000;
        QTest::newRow("a DS18S20 beside 9 bits") << QList<int>{9, 0} << true << 750000 << 750000;
        QTest::newRow("not learnt: the first waits 750 ms")
            << QList<int>{9, 9} << false << 750000 << 93750;
    }
    void theWaitIsTheSlowestResolutions()
    {
        QFETCH(QList<int>, bits);
        QFETCH(bool, learnt);
        QFETCH(int, firstWait);
        QFETCH(int, wait);
        const char *b20[] = {"8300.0007.5A3C.2128", "A600.000A.1B2C.3D28", "2900.0000.0000.0128"};
        auto network = newNetwork();
        tmex::seam::useNetwork(kTestPort, network);
        for (int i = 0; i < bits.size(); ++i) {
            const char *id = bits[i] ? b20[i] : "0F00.0802.A1B7.E410";
            addThermometer(*network, id, 20.0 + i);
            setThresholds(kTestPort, drivertest::rom(id), 10, 30, bits[i] ? bits[i] : 12);
        }
        CycleRun run(kPortTypeSimulated, kTestPort);
        std::vector<std::chrono::microseconds> waits;
        run.skip = recordingWaits(waits);
        if (learnt)
            run.cycle.learnResolutions();
        run.run();
        run.run();
        QCOMPARE(waits,
                 (std::vector<std::chrono::microseconds>{std::chrono::microseconds(firstWait),
                                                         std::chrono::microseconds(wait)}));
        for (const Reading &r : run.lines) {
            QCOMPARE(statusOf(r), QString("ok"));
            QCOMPARE(r.temperature.sixteenths % 16, 0);  // whole degrees at every resolution
        }
        const std::optional<SlowestChip> slowest = run.cycle.slowestChip();
        QVERIFY(slowest);
        QCOMPARE(slowest->conversion, std::chrono::microseconds(wait));
    }

    // A chip set to a higher resolution between two cycles (by another
    // program) converts longer than the cycle waits: the cycle waits the
    // rest and reads it again, so its line holds the new conversion; the
    // next cycle waits its whole conversion from the start.
    void aChipWhoseResolutionRisesIsWaitedForInTheSameCycle()
    {
        auto network = newNetwork();
        tmex::seam::useNetwork(kTestPort, network);
        auto risen = addThermometer(*network, "8300.0007.5A3C.2128", 20.0);
        addThermometer(*network, "A600.000A.1B2C.3D28", 21.0);
        setThresholds(kTestPort, risen->rom(), 10, 30, 9);
        setThresholds(kTestPort, drivertest::rom("A600.000A.1B2C.3D28"), 10, 30, 9);
        CycleRun run(kPortTypeSimulated, kTestPort);
        std::vector<std::chrono::microseconds> waits;
        run.skip = recordingWaits(waits);
        run.cycle.learnResolutions();
        run.run();
        setThresholds(kTestPort, risen->rom(), 10, 30, 12);
        risen->setTemperature(23.0625);
        run.run();
        const auto line = std::find_if(run.lines.begin(), run.lines.end(),
                                       [&](const Reading &r) { return r.rom == risen->rom(); });
        QVERIFY(line != run.lines.end());
        QCOMPARE(statusOf(*line), QString("ok"));
        QCOMPARE(line->temperature.bits, 12);
        QCOMPARE(line->temperature.sixteenths,
                 int(23.0625 * 16));  // this conversion's, not the last
        run.run();
        using us = std::chrono::microseconds;
        QCOMPARE(waits, (std::vector<us>{us(93750), us(93750), us(750000 - 93750), us(750000)}));
        QCOMPARE(run.cycle.slowestChip()->bits, std::optional<int>(12));
    }

    // A chip the search no longer finds is read by nobody: the wait is the
    // one the chips still there need, the one the interval is checked
    // against, not the longest for the chip that is gone.
    void aChipGoneFromTheLineIsNotWaitedFor()
    {
        auto network = newNetwork();
        tmex::seam::useNetwork(kTestPort, network);
        auto gone = addThermometer(*network, "8300.0007.5A3C.2128", 20.0);
        addThermometer(*network, "A600.000A.1B2C.3D28", 21.0);
        for (const tmex::Rom &rom : {gone->rom(), drivertest::rom("A600.000A.1B2C.3D28")})
            setThresholds(kTestPort, rom, 10, 30, 9);
        CycleRun run(kPortTypeSimulated, kTestPort);
        std::vector<std::chrono::microseconds> waits;
        run.skip = recordingWaits(waits);
        run.cycle.learnResolutions();
        run.run();
        gone->setFault(tmex::sim::Thermometer::Fault::Silent);
        run.run();
        run.run();
        using us = std::chrono::microseconds;
        QCOMPARE(waits, (std::vector<us>{us(93750), us(93750), us(93750)}));
        QCOMPARE(statusOf(run.lines.at(0)), QString("missing"));
        QCOMPARE(statusOf(run.lines.at(1)), QString("ok"));
        QCOMPARE(run.cycle.slowestChip()->conversion, us(93750));
    }

    // One damaged read: the read is repeated and succeeds. A chip whose
    // CRC is always wrong is read three times and logged as crc.
    void aCrcFaultIsRetried()
    {
        auto network = newNetwork();
        auto good = drivertest::thermometer("8300.0007.5A3C.2128", Power::External, 21.5);
        auto bad = drivertest::thermometer("0F00.0802.A1B7.E410", Power::External, 22.5);
        good->setFault(tmex::sim::Thermometer::Fault::BadScratchpadCrcOnce);
        bad->setFault(tmex::sim::Thermometer::Fault::BadScratchpadCrc);
        network->add(good);
        network->add(bad);
        tmex::seam::useNetwork(kTestPort, network);
        CycleRun run(
            kPortTypeSimulated, kTestPort,
            {drivertest::rom("8300.0007.5A3C.2128"), drivertest::rom("0F00.0802.A1B7.E410")});
        run.run();
        QCOMPARE(run.lines.size(), size_t(2));
        QCOMPARE(statusOf(run.lines[0]), QString("ok"));
        QCOMPARE(run.lines[0].temperature.sixteenths, int(21.5 * 16));
        QCOMPARE(statusOf(run.lines[1]), QString("crc"));
        QCOMPARE(run.lines[1].crcRetries, 2);
        QCOMPARE(commands(0xBE), 2 + 3);
    }

    // Chips that leave and come back, or join, are each said once.
    void chipsComingAndGoingAreNotedOnce()
    {
        auto network = newNetwork();
        auto a = drivertest::thermometer("8300.0007.5A3C.2128");
        network->add(a);
        tmex::seam::useNetwork(kTestPort, network);
        CycleRun run(kPortTypeSimulated, kTestPort);
        run.run();
        a->setFault(tmex::sim::Thermometer::Fault::Silent);
        auto b = drivertest::thermometer("0F00.0802.A1B7.E410");
        network->add(b);
        run.run();
        QCOMPARE(run.notes,
                 (QStringList{"thermometer 8300.0007.5A3C.2128 (28-0000075a3c21) is missing",
                              "thermometer 0F00.0802.A1B7.E410 (10-000802a1b7e4) appeared"}));
        QCOMPARE(run.lines.size(), size_t(2));
        QCOMPARE(statusOf(run.lines[0]), QString("missing"));
        QCOMPARE(statusOf(run.lines[1]), QString("ok"));
        run.run();
        QCOMPARE(run.notes, QStringList());
        a->setFault(tmex::sim::Thermometer::Fault::None);
        run.run();
        QCOMPARE(run.notes,
                 QStringList{"thermometer 8300.0007.5A3C.2128 (28-0000075a3c21) answers again"});
    }

    // A chip given by ID that is not on the line is read and logged missing
    // every cycle; a line where nothing answers at all reads nobody.
    void chipsGivenByIdThatDoNotAnswer()
    {
        auto network = newNetwork();
        network->add(drivertest::thermometer("8300.0007.5A3C.2128"));
        tmex::seam::useNetwork(kTestPort, network);
        tmex::seam::useNetwork(kTestPort + 1, newNetwork());
        const std::vector<tmex::Rom> ids = {drivertest::rom("8300.0007.5A3C.2128"),
                                            drivertest::rom("A600.000A.1B2C.3D28")};
        CycleRun run(kPortTypeSimulated, kTestPort, ids);
        run.run();
        QCOMPARE(statusOf(run.lines[0]), QString("ok"));
        QCOMPARE(statusOf(run.lines[1]), QString("missing"));
        QCOMPARE(run.notes,
                 QStringList{"thermometer A600.000A.1B2C.3D28 (28-00000a1b2c3d) is missing"});

        CycleRun empty(kPortTypeSimulated, kTestPort + 1, ids);
        tmex::seam::reset();
        tmex::seam::useNetwork(kTestPort + 1, newNetwork());
        const CycleResult result = empty.run();
        QCOMPARE(result.failed, 2);
        QCOMPARE(commands(0xBE), 0);
        QCOMPARE(commands(0x44), 0);
    }

    // A parasite-powered chip beside a powered one on the DS2480B with the
    // line's real timing: the conversion runs on the strong pull-up, in
    // time for the chip, and both read right.
    void parasiteChipOnTheEmulatedDs2480b()
    {
        auto network = std::make_shared<tmex::sim::Network>();
        addThermometer(*network, "A600.000A.1B2C.3D28", 23.25, Power::Parasite);
        addThermometer(*network, "8300.0007.5A3C.2128", -3.5);
        EmulatedAdapter adapter(network, 61, false, true);
        CycleRun run(kPortTypeDs2480b, adapter.port);
        run.skip = nullptr;  // the real wait
        run.run();
        QCOMPARE(run.lines.size(), size_t(2));
        for (const Reading &r : run.lines) {
            QCOMPARE(statusOf(r), QString("ok"));
            QCOMPARE(r.temperature.sixteenths, r.rom == drivertest::rom("A600.000A.1B2C.3D28")
                                                   ? int(23.25 * 16)
                                                   : int(-3.5 * 16));
        }
    }

    // The same cycle through the kernel's 1-Wire master (the model of its
    // netlink side): nothing in it knows the back end.
    void aCycleOnTheKernelsMaster()
    {
        kerneltest::KernelFixture fx;
        fx.model->addMaster(fx.line({{"8300.0007.5A3C.2128", 21.5}, {"0F00.0802.A1B7.E410", -4.5}},
                                    Power::External));
        CycleRun run(kPortTypeKernelW1, 0);
        run.skip = [&](std::chrono::microseconds d) { fx.clock->advance(d); };
        const CycleResult result = run.run();
        QCOMPARE(result.lines, 2);
        QCOMPARE(result.failed, 0);
        for (const Reading &r : run.lines)
            QCOMPARE(r.temperature.sixteenths, r.rom == drivertest::rom("8300.0007.5A3C.2128")
                                                   ? int(21.5 * 16)
                                                   : int(-4.5 * 16));
    }

    void parasiteChipOnTheKernelsMaster_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("w1Therm");
        QTest::newRow("as root: w1_therm's bulk conversion") << true << true;
        QTest::newRow("unprivileged: chip by chip, the parasite one by w1_therm") << false << true;
        QTest::newRow("without w1_therm: the parasite chip's line says fault, the other reads")
            << false << false;
    }
    // Skip ROM and Convert T with a parasite chip on a kernel master: the
    // kernel's w1_therm gives it its pull-up (all at once where root may ask
    // for that, else chip by chip), and a chip it cannot reach gets a fault
    // line, never a stale or power-on value.
    void parasiteChipOnTheKernelsMaster()
    {
        QFETCH(bool, root);
        QFETCH(bool, w1Therm);
        kerneltest::KernelFixture fx;
        auto line = fx.line({{"8300.0007.5A3C.2128", 21.5}}, Power::External);
        addThermometer(*line, "A600.000A.1B2C.3D28", 23.25, Power::Parasite);
        fx.model->setRoot(root);
        fx.model->setW1ThermLoaded(w1Therm);
        fx.model->addMaster(line);
        CycleRun run(kPortTypeKernelW1, 0);
        run.skip = [&](std::chrono::microseconds d) { fx.clock->advance(d); };
        const std::string err = drivertest::capturedStderr([&] { run.run(); });
        QCOMPARE(run.lines.size(), size_t(2));
        for (const Reading &r : run.lines) {
            const bool parasite = r.rom == drivertest::rom("A600.000A.1B2C.3D28");
            if (parasite && !w1Therm) {
                QCOMPARE(statusOf(r), QString("fault"));
                continue;
            }
            QCOMPARE(statusOf(r), QString("ok"));
            QCOMPARE(r.temperature.sixteenths, parasite ? int(23.25 * 16) : int(21.5 * 16));
        }
        QCOMPARE(fx.model->poweredConversions(), long(w1Therm ? 1 : 0));
        // No Convert T over netlink reached the parasite chip: not to every
        // chip, not to it alone.
        const tmex::Rom parasite = drivertest::rom("A600.000A.1B2C.3D28");
        const QString parasiteId =
            QByteArray(reinterpret_cast<const char *>(parasite.data()), 8).toHex(' ').toUpper();
        for (const w1model::Datagram &d : fx.calls->sent()) {
            const QString text = kerneltest::commandText(kerneltest::decodeRequest(d));
            QVERIFY2(!text.contains("write CC; touch 44") && !text.contains("write CC 44")
                         && !text.contains(parasiteId + "; touch 44")
                         && !text.contains(parasiteId + " 44"),
                     qPrintable(text));
        }
        if (!w1Therm)
            QVERIFY2(QString::fromStdString(err).contains("sudo modprobe w1_therm"), err.c_str());
    }

    // An adapter that goes away for some cycles and comes back is one
    // sentence on standard error when it goes and one when it is back,
    // the driver's lines and the cycle's together, as the logger says them.
    void anOutageIsSaidOnceEachWay_data()
    {
        QTest::addColumn<int>("adapterType");
        QTest::newRow("DS2480B unplugged") << int(kPortTypeDs2480b);
        QTest::newRow("kernel master removed") << int(kPortTypeKernelW1);
    }
    void anOutageIsSaidOnceEachWay()
    {
        QFETCH(int, adapterType);
        const bool kernel = adapterType == kPortTypeKernelW1;
        std::unique_ptr<kerneltest::KernelFixture> fx;
        std::shared_ptr<tmex::sim::Network> network;
        if (kernel) {
            fx = std::make_unique<kerneltest::KernelFixture>();
            network = fx->line({{"8300.0007.5A3C.2128", 20.0}, {"0F00.0802.A1B7.E410", 21.0}},
                               Power::External, true);
        } else {
            network = std::make_shared<tmex::sim::Network>();
            addThermometer(*network, "8300.0007.5A3C.2128", 20.0);
            addThermometer(*network, "0F00.0802.A1B7.E410", 21.0);
        }
        std::unique_ptr<EmulatedAdapter> adapter;
        uint32_t master = 0;
        int16_t port = 0;
        if (kernel) {
            master = fx->model->addMaster(network);
        } else {
            adapter = std::make_unique<EmulatedAdapter>(network, 61, true);
            port = adapter->port;
        }
        QStringList said;
        OutageNotes words([&](const std::string &s) { said << QString::fromStdString(s); });
        tmex::setLogHook([&](const std::string &line) { words.driverLine(line); });
        CycleRun run(int16_t(adapterType), port);
        run.skip = nullptr;  // the lines keep real time
        run.noteTap = [&](const std::string &s) { words.note(s); };
        const auto cycle = [&] {
            const CycleResult r = run.run();
            words.flush();
            return r;
        };
        QCOMPARE(cycle().failed, 0);
        said.clear();

        if (kernel)
            fx->model->removeMaster(master);
        else
            adapter->emulator->unplug();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(cycle().failed, 2);
        QVERIFY2(said.size() == 1 && said[0].startsWith("adapter fault: "),
                 qPrintable(said.join('\n')));
        said.clear();

        if (kernel) {
            fx->model->addMaster(network);
        } else {
            std::string why;
            QVERIFY2(adapter->emulator->replug(why), why.c_str());
        }
        CycleResult back = cycle();
        for (int i = 0; back.failed && i < 3; ++i)
            back = cycle();  // a reopened port may take one set-up to answer
        QCOMPARE(back.failed, 0);
        QVERIFY2(said.size() == 1 && said[0].startsWith("the adapter answers again"),
                 qPrintable(said.join('\n')));
        tmex::setLogHook(nullptr);
    }

    // The adapter goes away after the first line: the rest of the cycle is
    // fault lines, said once; when it is back, the next cycle reads again.
    void anUnplugDuringACycle()
    {
        auto network = newNetwork();
        addThermometer(*network, "8300.0007.5A3C.2128", 20.0);
        addThermometer(*network, "0F00.0802.A1B7.E410", 21.0);
        addThermometer(*network, "A600.000A.1B2C.3D28", 22.0);
        EmulatedAdapter adapter(network, 62, true);
        // What the driver says meanwhile: the gone adapter once, however
        // many cycles meet it, and its return once.
        QStringList driverLines;
        tmex::setLogHook(
            [&](const std::string &line) { driverLines << QString::fromStdString(line); });
        CycleRun run(kPortTypeDs2480b, adapter.port);
        run.afterLine = [&](const Reading &) {
            if (run.lines.size() == 1)
                adapter.emulator->unplug();
        };
        const CycleResult during = run.run();
        QCOMPARE(during.lines, 3);
        QCOMPARE(statusOf(run.lines[0]), QString("ok"));
        QCOMPARE(statusOf(run.lines[1]), QString("fault"));
        QCOMPARE(statusOf(run.lines[2]), QString("fault"));
        QCOMPARE(run.notes.filter("adapter fault").size(), 1);

        run.afterLine = nullptr;
        const CycleResult away = run.run();
        QCOMPARE(away.failed, 3);
        QCOMPARE(run.notes.filter("adapter fault").size(), 0);  // said once
        for (int i = 0; i < 3; ++i)
            QCOMPARE(run.run().failed, 3);
        const QString source = QStringLiteral("adapter type 5 on %1")
                                   .arg(QString::fromStdString(adapter.emulator->path()));
        QCOMPARE(driverLines.filter(QStringLiteral("cannot open ") + source).size(), 1);

        std::string why;
        QVERIFY2(adapter.emulator->replug(why), why.c_str());
        CycleResult back = run.run();
        for (int i = 0; back.failed && i < 3; ++i)
            back = run.run();  // a reopened port may take one set-up to answer
        QCOMPARE(back.failed, 0);
        QCOMPARE(back.lines, 3);
        QVERIFY2(!run.notes
                      .filter(QRegularExpression(
                          "^the adapter answers again, after \\d+ lines of \"fault\"$"))
                      .isEmpty(),
                 qPrintable(run.notes.join('\n')));
        QCOMPARE(driverLines.filter(source + QStringLiteral(" opens again")).size(), 1);
        QCOMPARE(driverLines.filter(source).size(), 2);
        tmex::setLogHook(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestLogCycle)
#include "tst_log_cycle.moc"
