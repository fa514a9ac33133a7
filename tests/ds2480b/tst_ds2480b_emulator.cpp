// The emulated chip byte by byte; then the DS2480B link and the driver's
// calls through the emulator on a pseudo-terminal: set-up results, a whole
// reading and its cost in exchanges, search, faults the adapter can show,
// unplug and replug.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include <QtTest>

#include "emulators/ds2480b/ds2480b_chip.h"
#include "tests/support/ds2480b/emulated_adapter.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/network/rom_ops.h"
#include "tmexdriver/seam/fault_seam.h"

using ds2480b_emulator::Fault;
using tmex::sim::Network;
using Power = tmex::sim::Thermometer::Power;

namespace {

const char kChipId[] = "8300.0007.5A3C.2128";

// The steady clock, moved on by hand past each conversion wait: the chips
// see the conversion's time go by at once, and the test does not sleep it.
// The emulator's thread reads it while the test's thread moves it.
class JumpingClock : public tmex::sim::Clock {
public:
    std::chrono::nanoseconds now() const override
    {
        return std::chrono::steady_clock::now().time_since_epoch()
               + std::chrono::nanoseconds(jumped_.load());
    }
    void jump(std::chrono::nanoseconds by) { jumped_ += by.count(); }

private:
    std::atomic<int64_t> jumped_{0};
};

const std::shared_ptr<JumpingClock> &chipClock()
{
    static const auto clock = std::make_shared<JumpingClock>();
    return clock;
}

std::shared_ptr<Network> chipNetwork()
{
    return std::make_shared<Network>(chipClock());
}

std::shared_ptr<Network> oneThermometer(double celsius, Power power = Power::External)
{
    auto network = chipNetwork();
    addThermometer(*network, kChipId, celsius, power);
    return network;
}

// A session on the emulated adapter that ends itself, with the chip's ROM
// words for the tests that make the calls one by one.
struct Session {
    tmex::client::Session driver;
    int32_t handle;
    void *state;
    int16_t rom[10] = {};

    explicit Session(int16_t port)
        : driver(port, kPortTypeDs2480b), handle(driver.handle()), state(driver.stateBuffer())
    {
        tmex::Rom r{};
        tmex::romFromChipId(kChipId, r);
        for (int i = 0; i < 8; ++i)
            rom[i] = r[i];
    }
};

struct CallCost {
    const char *call;
    tmex::ds2480b::Traffic traffic;
};

// One reading through the driver's calls in the program's order, as the
// tools make it. Fills `scratchpad` and, when given, the adapter traffic of
// each call; false when a call failed or the scratchpad's check did.
bool takeReading(Session &s, uint8_t scratchpad[9], std::vector<CallCost> *costs = nullptr,
                 int waitMs = 800)
{
    tmex::Rom rom{};
    tmex::romFromChipId(kChipId, rom);
    tmex::client::ReadOptions options;
    options.conversionWait = std::chrono::milliseconds(waitMs);
    options.wait = [](std::chrono::milliseconds ms) { chipClock()->jump(ms); };
    tmex::ds2480b::Traffic mark = tmex::ds2480b::traffic();
    options.afterCall = [&](tmex::client::ReadStep step, int16_t) {
        const tmex::ds2480b::Traffic now = tmex::ds2480b::traffic();
        if (costs) {
            tmex::ds2480b::Traffic t;
            t.writes = now.writes - mark.writes;
            t.reads = now.reads - mark.reads;
            t.bytesOut = now.bytesOut - mark.bytesOut;
            t.bytesIn = now.bytesIn - mark.bytesIn;
            costs->push_back({tmex::client::stepName(step), t});
        }
        mark = now;
    };
    const tmex::client::ThermometerReading r =
        tmex::client::readThermometer(s.driver, rom, options);
    std::copy(r.scratchpad.begin(), r.scratchpad.end(), scratchpad);
    return r.outcome == tmex::client::ReadOutcome::Good;
}

}  // namespace

using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

// A call between two reads of the scratchpad.
enum class OtherCall {
    Byte,
    LevelChange,
    LevelRead,
    Access,
    SessionEnd
};
Q_DECLARE_METATYPE(OtherCall)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Power)

class TestDs2480bEmulator : public QObject {
    Q_OBJECT

private slots:
    // A failed test must not leave a seam rule for the next one.
    void cleanup() { tmex::seam::reset(); }

    // The emulated chip by itself, byte by byte, from power-on.
    void chipAnswers_data()
    {
        QTest::addColumn<bool>("chip");
        QTest::addColumn<Bytes>("in");
        QTest::addColumn<Bytes>("out");
        QTest::newRow("timing byte is silent, the next reset answers")
            << true << Bytes{0xC1, 0xC1} << Bytes{0xCD};
        QTest::newRow("no presence") << false << Bytes{0xC1, 0xC1} << Bytes{0xCF};
        QTest::newRow("parameter written and read back")
            << true << Bytes{0xC1, 0x17, 0x03, 0x0F} << Bytes{0x16, 0x06, 0x00};
        QTest::newRow("single bit reads the line")
            << false << Bytes{0xC1, 0x91, 0x81} << Bytes{0x93, 0x80};
        QTest::newRow("E3 twice is the data byte E3")
            << false << Bytes{0xC1, 0xE1, 0xE3, 0xE3, 0x55} << Bytes{0xE3, 0x55};
        QTest::newRow("E3 then a command leaves data mode")
            << false << Bytes{0xC1, 0xE1, 0x44, 0xE3, 0xC1} << Bytes{0x44, 0xCF};
        QTest::newRow("unlimited pulse answers when F1 ends it")
            << true << Bytes{0xC1, 0x3F, 0xED, 0xF1} << Bytes{0x3E, 0xEC};
        QTest::newRow("search on an empty line: every step unanswered")
            << false << Bytes{0xC1, 0xC1, 0xE1, 0xF0, 0xE3, 0xB1, 0xE1, 0, 0, 0, 0,    0,   0,
                              0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0xE3, 0xA1}
            << Bytes{0xCF, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    }
    void chipAnswers()
    {
        QFETCH(bool, chip);
        QFETCH(Bytes, in);
        QFETCH(Bytes, out);
        auto network = chip ? oneThermometer(20.0) : chipNetwork();
        ds2480b_emulator::Ds2480bChip dut(network);
        Bytes reply;
        for (uint8_t b : in)
            dut.receive(b, reply);
        QCOMPARE(reply, out);
    }

    void pulseHoldsTheStrongPullupUntilEnded()
    {
        auto network = oneThermometer(20.0);
        ds2480b_emulator::Ds2480bChip dut(network);
        Bytes reply;
        for (uint8_t b : Bytes{0xC1, 0x3F, 0xED})
            dut.receive(b, reply);
        QVERIFY(network->strongPullup());
        dut.receive(0xF1, reply);
        QVERIFY(!network->strongPullup());
    }

    void setupResults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("chips");
        QTest::addColumn<bool>("shorted");
        QTest::addColumn<int>("result");
        QTest::newRow("chip on the line") << Fault::None << true << false << int(kSetupOk);
        QTest::newRow("empty line") << Fault::None << false << false << int(kSetupOk);
        QTest::newRow("shorted line") << Fault::None << true << true << int(kSetupShorted);
        QTest::newRow("adapter silent") << Fault::Mute << true << false << int(kSetupNoAdapter);
        QTest::newRow("adapter answers garbage")
            << Fault::Garbage << true << false << int(BCOM_FAILURE);
        QTest::newRow("adapter answers too little")
            << Fault::Short << true << false << int(BCOM_FAILURE);
    }
    void setupResults()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, chips);
        QFETCH(bool, shorted);
        QFETCH(int, result);
        auto network = chips ? oneThermometer(20.0) : chipNetwork();
        network->setShorted(shorted);
        EmulatedAdapter adapter(network);
        adapter.emulator->setFault(fault);
        Session s(adapter.port);
        QVERIFY(s.handle > 0);
        QCOMPARE(int(TMSetup(s.handle)), result);
    }

    void readingGivesTheScratchpad_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<Power>("power");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::newRow("external power, 25.0625") << 25.0625 << Power::External << 0x91 << 0x01;
        QTest::newRow("parasite power, -10.125") << -10.125 << Power::Parasite << 0x5E << 0xFF;
    }
    void readingGivesTheScratchpad()
    {
        QFETCH(double, celsius);
        QFETCH(Power, power);
        QFETCH(int, lo);
        QFETCH(int, hi);
        EmulatedAdapter adapter(oneThermometer(celsius, power));
        Session s(adapter.port);
        QCOMPARE(int(TMSetup(s.handle)), 1);
        uint8_t pad[9];
        QVERIFY(takeReading(s, pad));
        QCOMPARE(int(pad[0]), lo);
        QCOMPARE(int(pad[1]), hi);
        QCOMPARE(int(tmex::crc8(pad, 9)), 0);
    }

    // The reading's calls cost five exchanges in all: the strong access,
    // Convert T with the pull-up armed, the pull-up's end, the access, and
    // Read Scratchpad with the nine bytes. None costs more than one.
    void readingCostsFiveExchanges()
    {
        EmulatedAdapter adapter(oneThermometer(21.5));
        Session s(adapter.port);
        QCOMPARE(int(TMSetup(s.handle)), 1);
        std::vector<CallCost> costs;
        uint8_t pad[9];
        QVERIFY(takeReading(s, pad, &costs));
        long writes = 0, out = 0, in = 0;
        for (const CallCost &c : costs) {
            qInfo("%-18s writes %ld reads %ld out %2ld in %2ld", c.call, c.traffic.writes,
                  c.traffic.reads, c.traffic.bytesOut, c.traffic.bytesIn);
            QVERIFY2(c.traffic.writes <= 1 && c.traffic.reads <= 1, c.call);
            writes += c.traffic.writes;
            out += c.traffic.bytesOut;
            in += c.traffic.bytesIn;
        }
        qInfo("reading: %ld exchanges, %ld bytes out, %ld in", writes, out, in);
        QVERIFY2(writes <= 5, qPrintable(QString::number(writes)));
    }

    // A parasite-powered chip must have the strong pull-up within 10 us of
    // Convert T. Armed with the byte it has; switched on by a command of
    // its own, a byte time later at best, it has not, and reads 85 degrees.
    void parasiteChipNeedsThePullupArmed_data()
    {
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("reg");
        QTest::newRow("armed with Convert T") << true << 0x0150;
        QTest::newRow("by its own command after it") << false << 0x0550;
    }
    void parasiteChipNeedsThePullupArmed()
    {
        QFETCH(bool, armed);
        QFETCH(int, reg);
        EmulatedAdapter adapter(oneThermometer(21.0, Power::Parasite), 42, false,
                                /*realTiming=*/true);
        tmex::ds2480b::Ds2480bLink link(tmex::transport::makeTermiosPort(adapter.emulator->path()));
        QCOMPARE(link.setup(), 1);
        tmex::Rom rom{};
        tmex::romFromChipId(kChipId, rom);
        QCOMPARE(tmex::matchRom(link, rom), 1);
        if (armed) {
            QCOMPARE(link.touchByteWithPullup(0x44), 0x44);
        } else {
            QCOMPARE(link.touchByte(0x44), 0x44);
            QCOMPARE(link.setLevel(1), 1);
        }
        chipClock()->jump(std::chrono::milliseconds(800));  // the conversion, pulled up throughout
        QCOMPARE(link.setLevel(0), 0);
        QCOMPARE(tmex::matchRom(link, rom), 1);
        uint8_t block[10] = {0xBE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        QCOMPARE(link.touchBlock(block, sizeof block), 0);
        QCOMPARE(int(tmex::crc8(block + 1, 9)), 0);
        QCOMPARE(block[1] | (block[2] << 8), reg);
    }

    // After Read Scratchpad the nine reads cost nothing; any other call in
    // between drops the rest, and the next read goes to the chip, which has
    // nothing more to say.
    void readAheadDroppedByAnotherCall_data()
    {
        QTest::addColumn<OtherCall>("call");
        QTest::newRow("another byte") << OtherCall::Byte;
        QTest::newRow("a level change") << OtherCall::LevelChange;
        QTest::newRow("a level read") << OtherCall::LevelRead;
        QTest::newRow("an access") << OtherCall::Access;
        QTest::newRow("another session's end") << OtherCall::SessionEnd;
    }
    void readAheadDroppedByAnotherCall()
    {
        QFETCH(OtherCall, call);
        EmulatedAdapter adapter(oneThermometer(25.0625));
        Session s(adapter.port);
        Session other(adapter.port);
        QCOMPARE(int(TMSetup(s.handle)), 1);
        QCOMPARE(int(TMSetup(other.handle)), 1);
        QCOMPARE(int(TMRom(s.handle, s.state, s.rom)), 1);
        QCOMPARE(int(TMAccess(s.handle, s.state)), 1);
        QCOMPARE(int(TMTouchByte(s.handle, 0xBE)), 0xBE);
        const long writes = tmex::ds2480b::traffic().writes;
        // No conversion yet: the power-on value, 85 degrees.
        QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), 0x50);
        QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), 0x05);
        QCOMPARE(tmex::ds2480b::traffic().writes, writes);
        switch (call) {
        case OtherCall::Byte: TMTouchByte(s.handle, 0x00); break;
        case OtherCall::LevelChange: QCOMPARE(int(TMOneWireLevel(s.handle, 0, 0, 0)), 0); break;
        case OtherCall::LevelRead:
            QCOMPARE(int(TMOneWireLevel(s.handle, kLevelOpRead, 0, 0)), 0);
            break;
        case OtherCall::Access: QCOMPARE(int(TMAccess(s.handle, s.state)), 1); break;
        case OtherCall::SessionEnd: QCOMPARE(int(TMEndSession(other.handle)), 1); break;
        }
        const long before = tmex::ds2480b::traffic().writes;
        QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), 0xFF);
        QCOMPARE(tmex::ds2480b::traffic().writes - before, 1L);
    }

    // The seam replaces one read without touching the line: the reads
    // after it get the bytes that follow, as without the read-ahead.
    void seamFailsOneReadOfTheReadAhead()
    {
        EmulatedAdapter adapter(oneThermometer(25.0625));
        Session s(adapter.port);
        QCOMPARE(int(TMSetup(s.handle)), 1);
        uint8_t plain[9];
        QVERIFY(takeReading(s, plain));
        tmex::seam::failCall(tmex::seam::Function::TMTouchByte, 5, BCOM_FAILURE, int16_t(0xFF));
        QCOMPARE(int(TMRom(s.handle, s.state, s.rom)), 1);
        QCOMPARE(int(TMAccess(s.handle, s.state)), 1);
        QCOMPARE(int(TMTouchByte(s.handle, 0xBE)), 0xBE);
        QList<int> got, expected;
        for (int i = 0; i < 9; ++i)
            got << TMTouchByte(s.handle, 0xFF);
        for (int i = 0; i < 9; ++i)
            expected << (i < 4 ? plain[i] : i == 4 ? int(BCOM_FAILURE) : plain[i - 1]);
        QCOMPARE(got, expected);
    }

    void searchFindsEveryChip()
    {
        auto network = chipNetwork();
        std::set<std::string> expected;
        // Serial numbers that branch early, late and in the middle.
        const uint64_t serials[] = {0x000000000001, 0x000000000002, 0x000000000003,
                                    0x800000000000, 0x0000FF000000, 0x7A3C5A070000};
        for (uint64_t serial : serials) {
            tmex::Rom rom{0x28};
            for (int i = 0; i < 6; ++i)
                rom[1 + i] = uint8_t(serial >> (8 * i));
            rom[7] = tmex::crc8(rom.data(), 7);
            network->add(std::make_shared<tmex::sim::Thermometer>(rom, Power::External, 20.0));
            expected.insert(tmex::chipIdFromRom(rom));
        }
        EmulatedAdapter adapter(network);
        tmex::ds2480b::Ds2480bLink link(tmex::transport::makeTermiosPort(adapter.emulator->path()));
        QCOMPARE(link.setup(), 1);
        std::set<std::string> found;
        tmex::SearchState state;
        for (int r = tmex::searchFirst(link, state); r == 1; r = tmex::searchNext(link, state))
            found.insert(tmex::chipIdFromRom(state.rom));
        QCOMPARE(found, expected);
    }

    void strongAccessTellsPresentFromAbsent()
    {
        EmulatedAdapter adapter(oneThermometer(20.0));
        tmex::ds2480b::Ds2480bLink link(tmex::transport::makeTermiosPort(adapter.emulator->path()));
        QCOMPARE(link.setup(), 1);
        tmex::Rom present{}, absent{};
        tmex::romFromChipId(kChipId, present);
        tmex::romFromChipId("1111.2222.3333.4444", absent);
        QCOMPARE(tmex::strongAccess(link, present), 1);
        QCOMPARE(tmex::strongAccess(link, absent), 0);
    }

    // A fault gives BCOM_FAILURE; when it ends, the next call is answered
    // again without the program doing anything.
    void faultsFailThenTheNextCallRecovers_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("silent") << Fault::Mute;
        QTest::newRow("garbage") << Fault::Garbage;
        QTest::newRow("too little") << Fault::Short;
    }
    void faultsFailThenTheNextCallRecovers()
    {
        QFETCH(Fault, fault);
        EmulatedAdapter adapter(oneThermometer(20.0));
        Session s(adapter.port);
        QCOMPARE(int(TMSetup(s.handle)), 1);
        QCOMPARE(int(TMRom(s.handle, s.state, s.rom)), 1);
        adapter.emulator->setFault(fault);
        QCOMPARE(int(TMAccess(s.handle, s.state)), int(BCOM_FAILURE));
        QCOMPARE(int(TMStrongAccess(s.handle, s.state)), int(BCOM_FAILURE));
        adapter.emulator->setFault(Fault::None);
        const long resyncsBefore = tmex::ds2480b::traffic().resyncs;
        QCOMPARE(int(TMStrongAccess(s.handle, s.state)), 1);
        QCOMPARE(int(TMAccess(s.handle, s.state)), 1);
        // One resync brings the chip back, and it stays in step.
        QCOMPARE(tmex::ds2480b::traffic().resyncs - resyncsBefore, 1L);
    }

    void unpluggedAdapterFailsAndIsReopenedWhenBack()
    {
        EmulatedAdapter adapter(oneThermometer(25.0625), 43, true);
        Session s(adapter.port);
        QCOMPARE(int(TMSetup(s.handle)), 1);
        uint8_t pad[9];
        QVERIFY(takeReading(s, pad, nullptr));
        adapter.emulator->unplug();
        QCOMPARE(int(TMAccess(s.handle, s.state)), int(BCOM_FAILURE));
        QCOMPARE(int(TMTouchByte(s.handle, 0xFF)), int(BCOM_FAILURE));
        QCOMPARE(int(TMOneWireLevel(s.handle, 0, 0, 0)), int(BCOM_FAILURE));
        std::string whyNot;
        QVERIFY2(adapter.emulator->replug(whyNot), whyNot.c_str());
        QVERIFY(takeReading(s, pad, nullptr));
        QCOMPARE(int(pad[0]), 0x91);
    }

    // A program that keeps the terminal open but stops reading does not
    // hold the emulator up: its replies are dropped and stop() returns.
    void stopReturnsWhenTheProgramStopsReading()
    {
        EmulatedAdapter adapter(oneThermometer(20.0));
        const int fd = ::open(adapter.emulator->terminalPath().c_str(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // Resets, each answered with a byte, until the terminal takes no
        // more: the emulator is then stuck on a reply nobody reads.
        const std::vector<uint8_t> resets(4096, 0xC1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (::write(fd, resets.data(), resets.size()) > 0)
                continue;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0)
                break;
        }
        QVERIFY(std::chrono::steady_clock::now() < until);
        const auto t0 = std::chrono::steady_clock::now();
        adapter.emulator->stop();
        QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2));
        ::close(fd);
    }

    // The program sets the port up at every activation of its window.
    void setupAgainOnAnOpenPort()
    {
        EmulatedAdapter adapter(oneThermometer(25.0625));
        Session s(adapter.port);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(int(TMSetup(s.handle)), 1);
        Session second(adapter.port);
        QCOMPARE(int(TMSetup(second.handle)), 1);
        uint8_t pad[9];
        QVERIFY(takeReading(s, pad));
        QCOMPARE(int(pad[0]), 0x91);
    }
};

QTEST_GUILESS_MAIN(TestDs2480bEmulator)
#include "tst_ds2480b_emulator.moc"
