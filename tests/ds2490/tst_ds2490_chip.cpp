// The DS2490 model on its own, as the kernel's ds2490 driver drives it:
// the strong pull-up a parasite chip's conversion needs (and what happens
// without it), the search that lists the line, and the status packet the
// driver waits on. The real kernel's test boots QEMU; these catch a fault
// in the model in a second.
#include <algorithm>
#include <memory>

#include <QTest>

#include "emulators/ds2490_usbip/ds2490_chip.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/sim/sim_network.h"

namespace {

using tmex::sim::Thermometer;

// Communication commands and flags, as the host puts them in wValue.
constexpr uint16_t kImmediate = 0x0001;
constexpr uint16_t kSetDuration = 0x0012 | kImmediate;
constexpr uint16_t kReset = 0x0042 | kImmediate;
constexpr uint16_t kByteIo = 0x0052 | kImmediate;
constexpr uint16_t kBlockIo = 0x0074 | kImmediate;
constexpr uint16_t kSearchIds = 0x00F4 | kImmediate | 0x0008 | 0x0100 | 0x0800 | 0x4000;
constexpr uint16_t kPullupFlag = 0x1000;
constexpr uint16_t kPulseEnable = 0x0000;  // mode command
constexpr uint16_t kAllowPullup = 0x0002;

constexpr const char *kParasiteId = "1800.0ECA.51E0.0228";
constexpr const char *kExternalIds[] = {"8300.0007.5A3C.2128", "7700.08A1.1B2C.0128"};

tmex::Rom romOf(const char *id)
{
    tmex::Rom rom{};
    if (!tmex::romFromChipId(id, rom))
        qFatal("bad chip ID %s", id);
    return rom;
}

struct Line {
    std::shared_ptr<tmex::sim::ManualClock> clock = std::make_shared<tmex::sim::ManualClock>();
    std::shared_ptr<tmex::sim::Network> network = std::make_shared<tmex::sim::Network>(clock);
    std::unique_ptr<ds2490::Ds2490Chip> chip;

    explicit Line(bool withParasite = true)
    {
        if (withParasite)
            network->add(std::make_shared<Thermometer>(romOf(kParasiteId),
                                                       Thermometer::Power::Parasite, 21.5));
        for (const char *id : kExternalIds)
            network->add(
                std::make_shared<Thermometer>(romOf(id), Thermometer::Power::External, 25.0625));
        chip = std::make_unique<ds2490::Ds2490Chip>(network);
    }

    void comm(uint16_t value, uint16_t index = 0)
    {
        QVERIFY(chip->vendorRequest(ds2490::kCommCommand, value, index));
    }
    // Reset, then the bytes as one block from the data-out FIFO; gives what
    // came back.
    std::vector<uint8_t> block(std::vector<uint8_t> bytes)
    {
        comm(kReset);
        chip->bulkOut(bytes.data(), bytes.size());
        comm(kBlockIo, uint16_t(bytes.size()));
        return chip->bulkIn(bytes.size());
    }
    std::vector<uint8_t> matchRom(const char *id, std::vector<uint8_t> then)
    {
        const tmex::Rom rom = romOf(id);
        std::vector<uint8_t> bytes{0x55};
        bytes.insert(bytes.end(), rom.begin(), rom.end());
        bytes.insert(bytes.end(), then.begin(), then.end());
        return block(bytes);
    }
    // The temperature register of the chip's scratchpad, in 1/16 °C.
    int temperature(const char *id)
    {
        const std::vector<uint8_t> back = matchRom(id, {0xBE, 0xFF, 0xFF});
        return int16_t(back[10] | back[11] << 8);
    }
};

}  // namespace

class TestDs2490Chip : public QObject {
    Q_OBJECT

private slots:
    // A parasite chip converts only with the pull-up started by the byte
    // that carries Convert T, allowed by the host and long enough;
    // otherwise it browns out and reads the power-on 85 °C.
    void parasiteConversionNeedsThePullup_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("withTheByte");
        QTest::addColumn<int>("durationUnits");  // 16 ms each
        QTest::addColumn<int>("expected");       // 1/16 °C
        QTest::newRow("pull-up with Convert T, 752 ms") << true << true << 47 << 344;
        QTest::newRow("not allowed by the host") << false << true << 47 << 85 * 16;
        QTest::newRow("Convert T without it") << true << false << 47 << 85 * 16;
        QTest::newRow("ends before the conversion") << true << true << 10 << 85 * 16;
    }
    void parasiteConversionNeedsThePullup()
    {
        QFETCH(bool, allowed);
        QFETCH(bool, withTheByte);
        QFETCH(int, durationUnits);
        QFETCH(int, expected);
        Line line;
        QVERIFY(line.chip->vendorRequest(ds2490::kModeCommand, kPulseEnable,
                                         allowed ? kAllowPullup : 0));
        line.comm(kSetDuration, uint16_t(durationUnits));
        line.matchRom(kParasiteId, {});
        line.comm(kByteIo | (withTheByte ? kPullupFlag : 0), 0x44);
        QCOMPARE(line.chip->bulkIn(1), std::vector<uint8_t>{0x44});
        // The host looks at the status now and then, as the driver does.
        for (int ms = 0; ms < 800; ms += 40) {
            line.clock->advance(std::chrono::milliseconds(40));
            line.chip->tick();
        }
        QCOMPARE(line.temperature(kParasiteId), expected);
    }

    // While the pull-up runs the status says so and not idle; once its time
    // is up, idle again.
    void statusFollowsThePullup()
    {
        Line line;
        QVERIFY(line.chip->vendorRequest(ds2490::kModeCommand, kPulseEnable, kAllowPullup));
        line.comm(kSetDuration, 47);
        line.matchRom(kParasiteId, {});
        line.comm(kByteIo | kPullupFlag, 0x44);
        std::vector<uint8_t> st = line.chip->readStatus();
        QCOMPARE(st.size(), size_t(16));
        QCOMPARE(st[8] & 0x21, 0x01);
        QCOMPARE(int(st[13]), 1);  // the echo of Convert T waits in the FIFO
        line.clock->advance(std::chrono::milliseconds(760));
        st = line.chip->readStatus();
        QCOMPARE(st[8] & 0x21, 0x20);
    }

    // An empty line: the reset reports no presence in the result bytes.
    void resetOnAnEmptyLineReportsNoPresence()
    {
        auto network = std::make_shared<tmex::sim::Network>();
        ds2490::Ds2490Chip chip(network);
        QVERIFY(chip.vendorRequest(ds2490::kCommCommand, kReset, 0));
        const std::vector<uint8_t> st = chip.readStatus();
        QCOMPARE(st.size(), size_t(17));
        QCOMPARE(st[16] & 0x01, 0x01);
        QCOMPARE(chip.readStatus().size(), size_t(16));  // read once
    }

    // The search lists every chip once, in search order; with a limit it
    // stops there and gives where the next search starts.
    void searchListsTheLine_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("ids");  // 8-byte groups in the FIFO
        QTest::newRow("no limit") << 0 << 3;
        QTest::newRow("limit 3") << 3 << 3;
        QTest::newRow("limit 1, then the next start") << 1 << 2;
    }
    void searchListsTheLine()
    {
        QFETCH(int, limit);
        QFETCH(int, ids);
        Line line;
        const uint8_t start[8] = {};
        line.chip->bulkOut(start, 8);
        line.comm(kSearchIds, uint16_t(0xF0 | limit << 8));
        const std::vector<uint8_t> got = line.chip->bulkIn(128);
        QCOMPARE(int(got.size()), ids * 8);
        std::vector<tmex::Rom> roms;
        for (size_t i = 0; i < got.size(); i += 8) {
            tmex::Rom rom{};
            std::copy(got.begin() + long(i), got.begin() + long(i + 8), rom.begin());
            roms.push_back(rom);
        }
        std::vector<tmex::Rom> all{romOf(kParasiteId), romOf(kExternalIds[0]),
                                   romOf(kExternalIds[1])};
        std::sort(all.begin(), all.end(), [](const tmex::Rom &a, const tmex::Rom &b) {
            // Search order: the lowest bit first, 0 before 1.
            for (int i = 0; i < 64; ++i) {
                const int x = (a[size_t(i / 8)] >> (i % 8)) & 1,
                          y = (b[size_t(i / 8)] >> (i % 8)) & 1;
                if (x != y)
                    return x < y;
            }
            return false;
        });
        for (size_t i = 0; i < roms.size(); ++i)
            QCOMPARE(roms[i], all[i]);
    }
};

QTEST_MAIN(TestDs2490Chip)
#include "tst_ds2490_chip.moc"
