// The kernel 1-Wire master back end (adapter type 20) against the model of
// the kernel's side of the w1 netlink interface, through the driver's own
// calls: the bytes of each request, the kernel's numbering of its replies,
// faults in those replies, masters that come and go, the kernel's search
// between any two messages, and parasite power.
#include <linux/netlink.h>

#include <cerrno>
#include <set>

#include <QtTest>

#include "commands/scan/scan_network.h"
#include "tests/support/driver/driver_test_helpers.h"
#include "tests/support/kernel_w1/kernel_fixture.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/kernel_w1/kernel_w1_link.h"
#include "tmexdriver/kernel_w1/w1_connection.h"
#include "tmexdriver/network/rom_names.h"

using namespace kerneltest;
using namespace tmex::kernel_w1;

namespace {

constexpr const char kFirst[] = "8300.0007.5A3C.2128";
constexpr const char kSecond[] = "A600.000A.1B2C.3D28";

QString hexRom(const char *chipId)
{
    const Rom rom = KernelFixture::romOf(chipId);
    return QByteArray(reinterpret_cast<const char *>(rom.data()), 8).toHex(' ').toUpper();
}

// kFirst powered at 24.5 °C, and kSecond at 20 °C, parasite powered or not.
std::shared_ptr<tmex::sim::Network> twoChipLine(KernelFixture &fx, bool secondParasite)
{
    auto line = fx.line({{kFirst, 24.5}});
    line->add(std::make_shared<Thermometer>(
        KernelFixture::romOf(kSecond),
        secondParasite ? Thermometer::Power::Parasite : Thermometer::Power::External, 20.0));
    return line;
}

std::vector<Request> requestsSince(const KernelFixture &fx, size_t from)
{
    std::vector<Request> out;
    const std::vector<Datagram> sent = fx.calls->sent();
    for (size_t i = from; i < sent.size(); ++i)
        out.push_back(decodeRequest(sent[i]));
    return out;
}

ConnectorHeader headerOf(const Datagram &d)
{
    ConnectorHeader h;
    std::vector<uint8_t> payload;
    std::string why;
    if (!parseConnectorDatagram(d.data(), d.size(), h, payload, why))
        qFatal("the model sent a datagram that does not parse: %s", why.c_str());
    return h;
}

// qvr264-scan 20: every master with its chips, as the scan prints them.
QString scanEveryMaster(int &status)
{
    char *text = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    status = scanEveryPort(*tmex::findAdapterType(kPortTypeKernelW1), out, stderr);
    std::fclose(out);
    const QString listing = QString::fromUtf8(text, qsizetype(size));
    std::free(text);
    return listing;
}

}  // namespace

class TestKernelW1Link : public QObject {
    Q_OBJECT

private slots:
    // Every function command travels with its own reset and selection, so
    // no message leans on what an earlier one left on the bus; each byte goes
    // as the cheapest command that still gives the caller what it asked.
    void eachFunctionCommandCarriesItsOwnResetAndSelection()
    {
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 21.5}}));
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const QString sel = "write 55 " + hexRom(kFirst);
        const QString nineReads = "read FF FF FF FF FF FF FF FF FF";
        const QStringList reading{
            "search",                 // strong access: the chip found answered a reset
            "reset; " + sel + " 44",  // Convert T, written with the selection it follows
            "reset",                  // TMAccess: its presence; the selection goes next
            // Read Scratchpad with its nine reads; the nine $FF calls send nothing.
            "reset; " + sel + " BE; " + nineReads,
        };
        // The chip's power, asked of it alone the first time, with the
        // scratchpad that proves it answered.
        const QString powerQuestion =
            "reset; " + sel + " B4; read FF; reset; " + sel + " BE; " + nineReads;
        for (int round = 0; round < 2; ++round) {
            const size_t mark = fx.calls->sent().size();
            const auto r = takeReading(s, KernelFixture::romOf(kFirst), *fx.clock);
            QVERIFY2(failureOf(r).isEmpty(), qPrintable(failureOf(r)));
            QCOMPARE(r.celsius, 21.5);
            QStringList expected = reading;
            if (round == 0)
                expected.insert(1, powerQuestion);
            QStringList sent;
            const std::vector<Request> requests = requestsSince(fx, mark);
            for (const Request &q : requests)
                sent << commandText(q);
            QCOMPARE(sent, expected);

            // Framing: one w1 master message per datagram, lengths that add
            // up, numbered one after another, and an ack no data reply can carry.
            for (size_t i = 0; i < requests.size(); ++i) {
                const Request &q = requests[i];
                QCOMPARE(q.netlinkLength, uint32_t(fx.calls->sent()[mark + i].size()));
                QCOMPARE(q.header.idx, kW1Index);
                QCOMPARE(q.header.val, kW1Value);
                QCOMPARE(q.header.flags, kBundleFlag);
                QCOMPARE(q.type, uint8_t(kMasterCommand));
                QCOMPARE(q.master, 1u);
                QVERIFY(q.header.ack != q.header.seq + 1);
                if (i > 0)
                    QCOMPARE(q.header.seq, requests[i - 1].header.seq + 1);
            }
        }
    }

    // A touch of $FF is eight read slots, so a block of them goes as READ;
    // the bytes around them stay touched, and every byte comes back in place.
    void touchedBlockSplitsIntoReadsAndTouches()
    {
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 21.5}}));
        std::string why;
        std::unique_ptr<tmex::Link> link = openKernelW1Link(1, why);
        QVERIFY2(link, why.c_str());
        QCOMPARE(link->setup(), int(kSetupOk));
        // Read ROM ($33), the ROM in read slots, then a touched $00.
        uint8_t block[10] = {0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        QCOMPARE(link->resetAndTouchBlock(block, sizeof block), int(tmex::kResetPresence));
        const Rom rom = KernelFixture::romOf(kFirst);
        QCOMPARE(int(block[0]), 0x33);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(int(block[1 + i]), int(rom[size_t(i)]));
        QCOMPARE(int(block[9]), 0x00);
        QCOMPARE(commandText(decodeRequest(fx.calls->sent().back())),
                 QString("reset; touch 33; read FF FF FF FF FF FF FF FF; touch 00"));
    }

    // What the kernel sends back for one touch, unbundled: an empty
    // datagram, the data (ack seq + 1), the touch's status (ack as sent).
    // Bundled, the replies to a whole message share one datagram. The link
    // reads through either.
    void repliesCarryTheKernelsNumbering()
    {
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 21.5}}));
        W1Connection connection(fx.calls, kReplyDeadline);
        connection.setBundling(false);
        std::string why;
        std::vector<CommandReply> replies;
        W1Command reset{kCmdReset, {}}, touch{kCmdTouch, {0x33, 0xFF, 0xFF}};
        QCOMPARE(connection.masterCommands(1, {touch}, replies, why), W1Connection::Outcome::Done);
        const Request q = decodeRequest(fx.calls->sent().back());
        std::vector<Datagram> got = fx.calls->received();
        QCOMPARE(got.size(), size_t(3));
        QCOMPARE(headerOf(got[0]).len, uint16_t(0));  // the empty datagram
        QCOMPARE(headerOf(got[0]).idx, 0u);
        QCOMPARE(headerOf(got[1]).ack, q.header.seq + 1);
        QCOMPARE(headerOf(got[2]).ack, q.header.ack);
        QCOMPARE(headerOf(got[2]).seq, q.header.seq);

        for (bool bundled : {false, true}) {
            connection.setBundling(bundled);
            fx.calls->clearRecords();
            QCOMPARE(connection.masterCommands(1, {reset, touch}, replies, why),
                     W1Connection::Outcome::Done);
            QCOMPARE(replies[0].status, uint8_t(0));
            // Read ROM: the chip's ROM comes back in the touch.
            QCOMPARE(int(replies[1].data.at(1)), int(KernelFixture::romOf(kFirst)[0]));
            QCOMPARE(fx.calls->received().size(), size_t(bundled ? 1 : 3));
        }
    }

    void replyFaults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("readingWorks");
        QTest::newRow("no reply at all (a request the kernel found malformed)") << 0 << false;
        QTest::newRow("an empty datagram ahead of every reply") << 1 << true;
        QTest::newRow("a stale reply to an earlier request first") << 2 << true;
        QTest::newRow("a connector length past the datagram's end") << 3 << false;
        QTest::newRow("a w1 length that does not match") << 4 << false;
        QTest::newRow("an ack that is neither status nor data") << 5 << false;
        QTest::newRow("the data reply lost, the status there") << 6 << false;
        QTest::newRow("the whole message refused (EINVAL)") << 7 << false;
    }
    // A reply that does not parse is an error, never data; a reply that
    // never comes is an error after its deadline, never a hang.
    void replyFaults()
    {
        QFETCH(int, fault);
        QFETCH(bool, readingWorks);
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 21.5}}));
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        std::vector<Datagram> previous;
        fx.calls->setReplyFilter([&](const Datagram &request, std::vector<Datagram> replies) {
            const ConnectorHeader q = headerOf(request);
            std::vector<Datagram> out;
            for (Datagram d : replies) {
                const ConnectorHeader h = headerOf(d);
                const bool data = h.len && h.ack == q.seq + 1;
                switch (fault) {
                case 0: continue;
                case 1: out.push_back(connectorDatagram(ConnectorHeader{}, {})); break;
                case 3: set32(d.data() + 32, uint16_t(h.len + 40)); break;
                case 4:
                    if (h.len)
                        d[38] ^= 0x10;
                    break;
                case 5:
                    if (h.len)
                        set32(d.data() + 28, q.ack + 7);
                    break;
                case 6:
                    if (data)
                        continue;
                    break;
                case 7:
                    if (h.len) {
                        d.resize(16 + 20 + 12);
                        set32(d.data(), uint32_t(d.size()));
                        set32(d.data() + 32, 12);
                        set32(d.data() + 28, q.ack);
                        d[16 + 20 + 1] = EINVAL;
                        d[16 + 20 + 2] = 0;
                        d[16 + 20 + 3] = 0;
                    }
                    break;
                }
                out.push_back(d);
            }
            if (fault == 2) {
                out.insert(out.begin(), previous.begin(), previous.end());
                previous = replies;
            }
            return out;
        });
        const std::string err = drivertest::capturedStderr([&] {
            const auto r = takeReading(s, KernelFixture::romOf(kFirst), *fx.clock);
            QCOMPARE(failureOf(r).isEmpty(), readingWorks);
            if (readingWorks)
                QCOMPARE(r.celsius, 21.5);
            else
                QCOMPARE(int(r.failedResult), int(BCOM_FAILURE));
        });
        // The reason goes to standard error once, not once per call.
        QCOMPARE(err.empty(), readingWorks);
        QVERIFY(std::count(err.begin(), err.end(), '\n') <= 1);
    }

    static void set32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

    // The kernel answers a reset without presence pulse with status 255.
    void emptyLineAnswersNoPresence()
    {
        KernelFixture fx;
        fx.model->addMaster(fx.line({}));
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        int16_t words[10] = {0x28, 1, 2, 3, 4, 5, 6, 7};
        QCOMPARE(int(TMRom(s.handle(), s.stateBuffer(), words)), 1);
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), 0);
        QCOMPARE(int(TMStrongAccess(s.handle(), s.stateBuffer())), 0);
        bool saw255 = false;
        for (const Datagram &d : fx.calls->received())
            saw255 = saw255 || (d.size() > 37 && d[37] == kStatusNoPresence);
        QVERIFY(saw255);
    }

    void startFailures_data()
    {
        QTest::addColumn<int>("setupKind");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no connector in the kernel") << 0 << 0 << "sudo modprobe cn";
        QTest::newRow("a security module refuses the socket") << 1 << 0 << "SELinux or AppArmor";
        // qemu-user answers EPROTONOSUPPORT where the kernel has the connector.
        QTest::newRow("the platform refuses the protocol")
            << 6 << 0 << "this platform refused the netlink connector socket's creation";
        QTest::newRow("no w1 core") << 2 << 0 << "sudo modprobe wire";
        QTest::newRow("no master at all") << 3 << 0 << "dtoverlay=w1-gpio";
        QTest::newRow("no master with that number")
            << 4 << 7 << "no w1_bus_master7; it has w1_bus_master1 (port 1)";
        QTest::newRow("port 0 with two masters")
            << 5 << 0 << "there are 2: w1_bus_master2 (port 2), w1_bus_master1 (port 1)";
        QTest::newRow("a negative port") << 4 << -1 << "0 for the only one";
    }
    void startFailures()
    {
        QFETCH(int, setupKind);
        QFETCH(int, port);
        QFETCH(QString, reason);
        KernelFixture fx;
        switch (setupKind) {
        case 0: fx.model->setConnectorLoaded(false); break;
        case 1: fx.model->setSocketRefusal(EACCES); break;
        case 6: fx.model->setSocketRefusal(EPROTONOSUPPORT); break;
        case 2: fx.model->setW1CoreLoaded(false); break;
        case 3: break;
        case 4: fx.model->addMaster(fx.line({{kFirst, 20}})); break;
        case 5:
            fx.model->addMaster(fx.line({{kFirst, 20}}));
            fx.model->addMaster(fx.line({{kSecond, 20}}));
            break;
        }
        int32_t handle = 0;
        const std::string err = drivertest::capturedStderr(
            [&] { handle = TMExtendedStartSession(int16_t(port), kPortTypeKernelW1, nullptr); });
        QCOMPARE(handle, int32_t(BPORT_NOT_EXIST));
        QVERIFY2(QString::fromStdString(err).contains(reason), err.c_str());
        QCOMPARE(fx.calls->openSockets(), size_t(0));
    }

    // The connector lets only CAP_NET_ADMIN join the w1 event group; the
    // link joins none, so an unprivileged user reads as well as root.
    void noPrivilegeNeeded()
    {
        KernelFixture fx;
        QVERIFY(!fx.model->privileged());
        fx.model->addMaster(fx.line({{kFirst, 19.0}}));
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        QCOMPARE(takeReading(s, KernelFixture::romOf(kFirst), *fx.clock).celsius, 19.0);

        const int fd = fx.calls->socket(AF_NETLINK, SOCK_DGRAM, kNetlinkConnector);
        sockaddr_nl events{};
        events.nl_family = AF_NETLINK;
        events.nl_groups = 1u << (kW1Index - 1);
        QCOMPARE(fx.calls->bind(fd, reinterpret_cast<sockaddr *>(&events), sizeof events), -1);
        QCOMPARE(errno, EPERM);
        fx.calls->close(fd);
    }

    // A USB master unplugged mid-run: calls fail with -12 at once; plugged
    // back in under another number, port 0 finds it and readings resume.
    void masterRemovedAndBackUnderANewNumber()
    {
        KernelFixture fx;
        auto usb = fx.line({{kFirst, 23.0}});
        QCOMPARE(fx.model->addMaster(usb), 1u);
        KernelSession s(0);
        QCOMPARE(int(s.setupResult), 1);
        const Rom rom = KernelFixture::romOf(kFirst);
        QCOMPARE(takeReading(s, rom, *fx.clock).celsius, 23.0);

        fx.model->removeMaster(1);
        std::string err = drivertest::capturedStderr([&] {
            const auto r = takeReading(s, rom, *fx.clock);
            QCOMPARE(r.failedStep, tmex::client::ReadStep::StrongAccess);
            QCOMPARE(int(r.failedResult), int(BCOM_FAILURE));
        });
        QVERIFY2(QString::fromStdString(err).contains("w1_bus_master1 has gone"), err.c_str());

        // Meanwhile another master took number 1; ours comes back as 2.
        const uint32_t other = fx.model->addMaster(fx.line({}));
        QCOMPARE(fx.model->addMaster(usb), 2u);
        fx.model->removeMaster(other);
        const auto back = takeReading(s, rom, *fx.clock);
        QVERIFY2(failureOf(back).isEmpty(), qPrintable(failureOf(back)));
        QCOMPARE(back.celsius, 23.0);
    }

    // The kernel's own search runs before every message and leaves the
    // last chip it found selected: each reading is still its own chip's.
    void kernelSearchBetweenMessagesNeverGivesAnotherChipsReading()
    {
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 21.5}, {kSecond, 30.25}}));
        fx.model->setSearchBeforeEachRequest(true);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        for (int round = 0; round < 3; ++round) {
            const auto first = takeReading(s, KernelFixture::romOf(kFirst), *fx.clock);
            QVERIFY2(failureOf(first).isEmpty(), qPrintable(failureOf(first)));
            QCOMPARE(first.celsius, 21.5);
            const auto second = takeReading(s, KernelFixture::romOf(kSecond), *fx.clock);
            QVERIFY2(failureOf(second).isEmpty(), qPrintable(failureOf(second)));
            QCOMPARE(second.celsius, 30.25);
        }
        QVERIFY(fx.model->automaticSearches() > 20);

        // The fault this guards against is real in the model: a Read
        // Scratchpad relying on a selection made one message earlier reads
        // whichever chip the kernel's search left selected, CRC and all.
        W1Connection naive(fx.calls, kReplyDeadline);
        std::string why;
        std::vector<CommandReply> replies;
        std::vector<uint8_t> select{0x55};
        const Rom first = KernelFixture::romOf(kFirst);
        select.insert(select.end(), first.begin(), first.end());
        naive.masterCommands(1, {{kCmdReset, {}}, {kCmdWrite, select}}, replies, why);
        naive.masterCommands(1, {{kCmdWrite, {0xBE}}, {kCmdRead, std::vector<uint8_t>(9, 0xFF)}},
                             replies, why);
        const std::vector<uint8_t> &pad = replies.at(1).data;
        QCOMPARE(int(tmex::crc8(pad.data(), 8)), int(pad[8]));
        QCOMPARE(int16_t(pad[0] | pad[1] << 8) / 16.0, 30.25);
    }

    void parasitePower_data()
    {
        QTest::addColumn<bool>("readParasite");
        QTest::addColumn<bool>("w1Therm");
        QTest::addColumn<QString>("failure");  // empty: reads right
        QTest::newRow("the powered chip beside a parasite one reads as before")
            << false << true << "";
        QTest::newRow("the same without w1_therm") << false << false << "";
        QTest::newRow("the parasite chip, converted by w1_therm with its pull-up")
            << true << true << "";
        QTest::newRow("the parasite chip without w1_therm fails and says what to do")
            << true << false << "sudo modprobe w1_therm";
    }
    // Each chip's power is its own: one parasite chip on the line changes
    // nothing for the others, and its own Convert T never goes over netlink
    // (it would brown out to 85 °C, under other programs' readings too).
    void parasitePower()
    {
        QFETCH(bool, readParasite);
        QFETCH(bool, w1Therm);
        QFETCH(QString, failure);
        KernelFixture fx;
        auto line = twoChipLine(fx, true);
        fx.model->setW1ThermLoaded(w1Therm);
        fx.model->addMaster(line);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const size_t mark = fx.calls->sent().size();
        tmex::client::ThermometerReading r;
        const std::string err = drivertest::capturedStderr([&] {
            r = takeReading(s, KernelFixture::romOf(readParasite ? kSecond : kFirst), *fx.clock);
        });
        if (failure.isEmpty()) {
            QVERIFY2(failureOf(r).isEmpty(), qPrintable(failureOf(r)));
            QCOMPARE(r.celsius, readParasite ? 20.0 : 24.5);
            QVERIFY(r.pullupUsed);
            QVERIFY2(err.empty(), err.c_str());
        } else {
            QCOMPARE(r.failedStep, tmex::client::ReadStep::ConvertT);
            QCOMPARE(int(r.failedResult), int(BCOM_FAILURE));
            QVERIFY2(QString::fromStdString(err).contains(failure), err.c_str());
        }
        QCOMPARE(fx.model->poweredConversions(), long(readParasite && w1Therm ? 1 : 0));
        for (const Request &q : requestsSince(fx, mark))
            QVERIFY2(!commandText(q).contains(hexRom(kSecond) + " 44")
                         && !commandText(q).contains(hexRom(kSecond) + "; touch 44"),
                     qPrintable(commandText(q)));
    }

    void cycleAtTheFloor_data()
    {
        QTest::addColumn<bool>("parasite");  // the second chip
        QTest::newRow("two powered chips: 9 + 5 + 9 a chip") << false;
        QTest::newRow("a parasite chip on the line: no Convert T over netlink") << true;
    }
    // A reading engine's cycle in whole exchanges (sessionCommand): the
    // line's power, one conversion, each chip's scratchpad, each one message
    // with its own reset and the commands written with the selection.
    void cycleAtTheFloor()
    {
        QFETCH(bool, parasite);
        KernelFixture fx;
        auto line = twoChipLine(fx, parasite);
        fx.model->setRoot(true);  // w1_therm's bulk conversion
        const uint32_t master = fx.model->addMaster(line);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const int32_t h = s.handle();
        const size_t mark = fx.calls->sent().size();
        const long usb = fx.model->usbTransfers(master);
        uint8_t slot = 0;
        QCOMPARE(int(tmex::sessionCommand(h, nullptr, 0xB4, &slot, 1)), 1);
        QCOMPARE(int(slot != 0xFF), int(parasite));
        // Asked for without the pull-up: the link gives a parasite chip its
        // conversion through w1_therm all the same.
        QCOMPARE(int(tmex::sessionCommand(h, nullptr, 0x44, nullptr, 0)), 1);
        fx.clock->advance(std::chrono::milliseconds(750));
        for (const char *id : {kFirst, kSecond}) {
            const Rom rom = KernelFixture::romOf(id);
            uint8_t pad[9];
            QCOMPARE(int(tmex::sessionCommand(h, &rom, 0xBE, pad, sizeof pad)), 1);
            QCOMPARE(int(tmex::crc8(pad, 9)), 0);
            QCOMPARE(int(pad[0]), id == kFirst ? 0x88 : 0x40);  // 24.5 °C, 20 °C
        }
        QStringList sent;
        for (const Request &q : requestsSince(fx, mark))
            sent << commandText(q);
        const QString nineReads = "read FF FF FF FF FF FF FF FF FF";
        const QString first = "reset; write 55 " + hexRom(kFirst) + " BE; " + nineReads;
        const QString second = "reset; write 55 " + hexRom(kSecond) + " BE; " + nineReads;
        if (!parasite) {
            QCOMPARE(sent, (QStringList{"reset; write CC B4; read FF", "reset; write CC 44", first,
                                        second}));
            QCOMPARE(fx.model->usbTransfers(master) - usb, 9L + 5 + 9 * 2);
        } else {
            QVERIFY2(!sent.join('|').contains("CC 44"), qPrintable(sent.join('|')));
            QCOMPARE(fx.model->poweredConversions(), 1L);
        }
    }

    // On a line with a parasite chip, unprivileged, every chip is converted
    // by itself: the chips are the kernel's list where it holds every chip
    // the link knows, with no search the caller did not ask for; a chip the
    // list does not hold yet has its read refused, not given stale.
    void chipByChipFromTheKernelsList()
    {
        constexpr const char kThird[] = "1800.0ECA.51E0.0228";
        KernelFixture fx;
        auto line = twoChipLine(fx, true);
        const uint32_t master = fx.model->addMaster(line);
        fx.model->searchOnce(master);
        fx.model->setSearchCount(master, 0);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const int32_t h = s.handle();
        // The question's and the conversion's results, then each chip's (1 a good read).
        auto cycle = [&](QStringList &sent) -> QList<int> {
            const size_t mark = fx.calls->sent().size();
            uint8_t slot = 0;
            QList<int> results{tmex::sessionCommand(h, nullptr, 0xB4, &slot, 1)};
            results << tmex::sessionCommand(h, nullptr, 0x44, nullptr, 0, slot != 0xFF);
            fx.clock->advance(std::chrono::milliseconds(750));
            for (const char *id : {kFirst, kSecond, kThird}) {
                const Rom rom = KernelFixture::romOf(id);
                uint8_t pad[9];
                const int r = tmex::sessionCommand(h, &rom, 0xBE, pad, sizeof pad);
                results << (r == 1 && tmex::crc8(pad, 9) == 0 ? 1 : r);
            }
            for (const Request &q : requestsSince(fx, mark))
                sent << commandText(q);
            return results;
        };
        QStringList sent;
        QList<int> results;
        const std::string err = drivertest::capturedStderr([&] {
            cycle(sent);  // the chips' powers asked
            line->add(std::make_shared<Thermometer>(KernelFixture::romOf(kThird),
                                                    Thermometer::Power::External, 21.5));
            sent.clear();
            results = cycle(sent);
        });
        QCOMPARE(results.mid(0, 4), (QList<int>{1, 1, 1, 1}));
        QVERIFY(results[4] < 0);
        QVERIFY2(QString::fromStdString(err).contains("28-000eca51e002 was not converted with the "
                                                      "other chips: the kernel does not list it"),
                 err.c_str());
        QVERIFY2(!sent.join('|').contains("search"), qPrintable(sent.join('|')));
        QCOMPARE(fx.model->poweredConversions(), 2L);
    }

    void skipRomConvertT_data()
    {
        QTest::addColumn<bool>("parasite");
        QTest::addColumn<bool>("readBetween");  // a chip read between the question and Convert T
        QTest::addColumn<int>("questions");     // Skip ROM and Read Power Supply sent
        QTest::newRow("powered line, asked just before: not asked again") << false << false << 1;
        QTest::newRow("powered line, another message between: asked again") << false << true << 2;
        QTest::newRow("parasite chip on the line: no Convert T over netlink") << true << false << 1;
    }
    // Skip ROM and Convert T sent as one block get the care of one sent
    // after an access: the line's power is known from the caller's own
    // question in the message just before, or asked, and a parasite chip
    // never gets the byte unpowered.
    void skipRomConvertT()
    {
        QFETCH(bool, parasite);
        QFETCH(bool, readBetween);
        QFETCH(int, questions);
        KernelFixture fx;
        auto line = twoChipLine(fx, parasite);
        fx.model->setRoot(true);  // w1_therm's bulk conversion
        fx.model->addMaster(line);
        std::string why;
        std::unique_ptr<tmex::Link> link = openKernelW1Link(1, why);
        QVERIFY2(link, why.c_str());
        QCOMPARE(link->setup(), int(kSetupOk));
        const size_t mark = fx.calls->sent().size();
        uint8_t question[3] = {0xCC, 0xB4, 0xFF};
        QCOMPARE(link->resetAndTouchBlock(question, sizeof question), int(tmex::kResetPresence));
        QCOMPARE(int(question[2] != 0xFF), int(parasite));
        if (readBetween) {
            uint8_t read[19] = {0x55};
            const Rom rom = KernelFixture::romOf(kFirst);
            std::copy(rom.begin(), rom.end(), read + 1);
            read[9] = 0xBE;
            std::fill(read + 10, read + 19, 0xFF);
            QCOMPARE(link->resetAndTouchBlock(read, sizeof read), int(tmex::kResetPresence));
        }
        uint8_t convert[2] = {0xCC, 0x44};
        QCOMPARE(link->resetAndTouchBlock(convert, sizeof convert), int(tmex::kResetPresence));
        int asked = 0, plain = 0;
        for (const Request &q : requestsSince(fx, mark)) {
            asked += commandText(q) == "reset; write CC B4; read FF";
            plain += commandText(q).contains("CC 44");
        }
        QCOMPARE(asked, questions);
        QCOMPARE(plain, parasite ? 0 : 1);
        QCOMPARE(fx.model->poweredConversions(), long(parasite ? 1 : 0));
    }

    void parasiteScratchpadFromW1Therm_data()
    {
        QTest::addColumn<bool>("recallBetween");  // Skip ROM, Recall E2 after the conversion
        QTest::newRow("the read after the conversion is w1_therm's") << false;
        QTest::newRow("a command between that may change it: read from the chip") << true;
    }
    // w1_therm reads a parasite chip's scratchpad right after converting it
    // for us: the Read Scratchpad that follows takes those bytes instead of
    // reading them again, unless something sent since may have changed them.
    void parasiteScratchpadFromW1Therm()
    {
        QFETCH(bool, recallBetween);
        KernelFixture fx;
        auto line = twoChipLine(fx, true);
        fx.model->addMaster(line);
        std::string why;
        std::unique_ptr<tmex::Link> link = openKernelW1Link(1, why);
        QVERIFY2(link, why.c_str());
        QCOMPARE(link->setup(), int(kSetupOk));
        uint8_t select[9] = {0x55};
        const Rom rom = KernelFixture::romOf(kSecond);
        std::copy(rom.begin(), rom.end(), select + 1);
        link->holdSelection(select, sizeof select);
        QCOMPARE(link->touchByteWithPullup(0x44), 0x44);
        QCOMPARE(fx.model->poweredConversions(), 1L);
        if (recallBetween) {
            uint8_t recall[2] = {0xCC, 0xB8};
            QCOMPARE(link->resetAndTouchBlock(recall, sizeof recall), int(tmex::kResetPresence));
        }
        const size_t mark = fx.calls->sent().size();
        uint8_t read[10] = {0xBE};
        std::fill(read + 1, read + 10, 0xFF);
        link->holdSelection(select, sizeof select);
        QCOMPARE(link->touchBlock(read, sizeof read), 0);
        QCOMPARE(int(tmex::crc8(read + 1, 9)), 0);
        QCOMPARE(int(read[1]), 0x40);  // 20 °C: $0140
        QCOMPARE(int(read[2]), 0x01);
        QCOMPARE(requestsSince(fx, mark).size(), size_t(recallBetween ? 1 : 0));
    }

    void usbTransfersOfW1Therm_data()
    {
        QTest::addColumn<bool>("parasite");
        QTest::addColumn<QStringList>("steps");  // read w1_slave, read ext_power, copy
        QTest::addColumn<QList<int>>("transfers");
        // A conversion: reset, Match ROM (a block), $44 (a byte); the
        // scratchpad: reset, Match ROM, $BE, the nine bytes (a block).
        QTest::newRow("powered: every conversion alike")
            << false << QStringList{"w1_slave", "w1_slave"} << QList<int>{20, 20};
        QTest::newRow("parasite: the first pull-up sends its length, later ones not")
            << true << QStringList{"w1_slave", "w1_slave", "w1_slave"} << QList<int>{21, 20, 20};
        QTest::newRow("parasite: ext_power asks the chip, the length stays")
            << true << QStringList{"w1_slave", "ext_power", "w1_slave"} << QList<int>{21, 11, 20};
        QTest::newRow("parasite: a copy's shorter pull-up is sent, then the conversion's again")
            << true << QStringList{"w1_slave", "copy", "w1_slave", "w1_slave"}
            << QList<int>{21, 9, 21, 20};
    }
    // The USB transfers the ds2490 driver makes for w1_therm's files, which
    // the real kernel's counts were checked against: a strong pull-up of a
    // length the DS2490 was not last given costs a control transfer more.
    void usbTransfersOfW1Therm()
    {
        QFETCH(bool, parasite);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, transfers);
        KernelFixture fx;
        auto line = twoChipLine(fx, parasite);
        const uint32_t master = fx.model->addMaster(line);
        fx.model->setRoot(true);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        // The powered chip's reading has the kernel list (and bind) both.
        QCOMPARE(takeReading(s, KernelFixture::romOf(kFirst), *fx.clock).celsius, 24.5);
        QCOMPARE(fx.model->chipList(master).size(), size_t(2));
        const std::string folder =
            "/sys/bus/w1/devices/" + tmex::linuxW1Name(KernelFixture::romOf(kSecond));
        for (int i = 0; i < steps.size(); ++i) {
            const long before = fx.model->usbTransfers(master);
            std::string text;
            if (steps[i] == "copy")
                QCOMPARE(fx.model->writeSysfs(folder + "/w1_slave", "0\n"), 0);
            else
                QVERIFY(fx.model->readSysfs(folder + "/" + steps[i].toStdString(), text));
            if (steps[i] == "w1_slave")
                QVERIFY2(text.find("t=20000") != std::string::npos, text.c_str());
            if (steps[i] == "ext_power")
                QCOMPARE(text, std::string(parasite ? "0\n" : "1\n"));
            QCOMPARE(fx.model->usbTransfers(master) - before, long(transfers[i]));
        }
    }

    // After w1_therm's bulk conversion its next read of a chip gives that
    // conversion without converting; a reading later still converts anew.
    void aReadingAfterABulkConversionConvertsAnew()
    {
        KernelFixture fx;
        auto parasite = std::make_shared<Thermometer>(KernelFixture::romOf(kSecond),
                                                      Thermometer::Power::Parasite, 20.0);
        auto line = fx.line({{kFirst, 24.5}});
        line->add(parasite);
        fx.model->addMaster(line);
        fx.model->setRoot(true);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const Rom rom = KernelFixture::romOf(kSecond);
        QCOMPARE(takeReading(s, rom, *fx.clock).celsius, 20.0);  // listed, power known
        // Skip ROM and Convert T with the pull-up asked for, as the logger sends them.
        QCOMPARE(int(tmex::sessionSkipRom(s.handle())), 1);
        QCOMPARE(int(s.armPullupForNextByte()), 1);
        QCOMPARE(int(TMTouchByte(s.handle(), 0x44)), 0x44);
        std::string state;
        QVERIFY(fx.model->readSysfs("/sys/bus/w1/devices/w1_bus_master1/therm_bulk_read", state));
        QCOMPARE(state, std::string("1\n"));
        parasite->setTemperature(26.5);
        const auto r = takeReading(s, rom, *fx.clock);
        QVERIFY2(failureOf(r).isEmpty(), qPrintable(failureOf(r)));
        QCOMPARE(r.celsius, 26.5);
    }

    // The power is remembered per ROM, and asked again once a search has
    // missed the chip: this one comes back rewired to parasite power.
    void powerAskedAgainAfterTheChipWasMissing()
    {
        KernelFixture fx;
        auto line = fx.line({});
        auto powered = std::make_shared<Thermometer>(KernelFixture::romOf(kFirst),
                                                     Thermometer::Power::External, 22.0);
        line->add(powered);
        fx.model->addMaster(line);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const Rom rom = KernelFixture::romOf(kFirst);
        auto powerQuestions = [&](size_t from) {
            int n = 0;
            for (const Request &q : requestsSince(fx, from))
                n += commandText(q).contains(hexRom(kFirst) + " B4");
            return n;
        };
        size_t mark = fx.calls->sent().size();
        QCOMPARE(takeReading(s, rom, *fx.clock).celsius, 22.0);
        QCOMPARE(takeReading(s, rom, *fx.clock).celsius, 22.0);
        QCOMPARE(powerQuestions(mark), 1);

        powered->setFault(Thermometer::Fault::Silent);
        QCOMPARE(takeReading(s, rom, *fx.clock).failedStep, tmex::client::ReadStep::StrongAccess);
        line->add(std::make_shared<Thermometer>(rom, Thermometer::Power::Parasite, 18.5));
        mark = fx.calls->sent().size();
        const auto back = takeReading(s, rom, *fx.clock);
        QVERIFY2(failureOf(back).isEmpty(), qPrintable(failureOf(back)));
        QCOMPARE(back.celsius, 18.5);
        QCOMPARE(powerQuestions(mark), 1);
        QCOMPARE(fx.model->poweredConversions(), 1L);
    }

    // A chip found by the search that is gone when asked its power might
    // be parasite powered: its Convert T is not sent, and nothing is
    // remembered of it.
    void noConvertTWithoutAnAnsweredPowerQuestion()
    {
        KernelFixture fx;
        auto chip = std::make_shared<Thermometer>(KernelFixture::romOf(kFirst),
                                                  Thermometer::Power::External, 22.0);
        auto line = fx.line({});
        line->add(chip);
        fx.model->addMaster(line);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        // It falls silent right after the strong access's search.
        fx.calls->setReplyFilter([&](const Datagram &request, std::vector<Datagram> replies) {
            if (commandText(decodeRequest(request)).startsWith("search"))
                chip->setFault(Thermometer::Fault::Silent);
            return replies;
        });
        const Rom rom = KernelFixture::romOf(kFirst);
        const size_t mark = fx.calls->sent().size();
        tmex::client::ThermometerReading r;
        const std::string err =
            drivertest::capturedStderr([&] { r = takeReading(s, rom, *fx.clock); });
        QCOMPARE(r.failedStep, tmex::client::ReadStep::ConvertT);
        QVERIFY2(
            QString::fromStdString(err).contains("did not answer when asked how it is powered"),
            err.c_str());
        for (const Request &q : requestsSince(fx, mark))
            QVERIFY2(!commandText(q).contains(" 44"), qPrintable(commandText(q)));

        fx.calls->setReplyFilter(nullptr);
        chip->setFault(Thermometer::Fault::None);
        const auto later = takeReading(s, rom, *fx.clock);
        QVERIFY2(failureOf(later).isEmpty(), qPrintable(failureOf(later)));
        QCOMPARE(later.celsius, 22.0);
    }

    void copyScratchpadOfAParasiteChip_data()
    {
        QTest::addColumn<bool>("root");
        QTest::newRow("as root: w1_therm copies it with its pull-up") << true;
        QTest::newRow("unprivileged: refused, saying why") << false;
    }
    void copyScratchpadOfAParasiteChip()
    {
        QFETCH(bool, root);
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kSecond, 20.0}}, Thermometer::Power::Parasite));
        fx.model->setRoot(root);
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        int16_t words[10] = {};
        const Rom rom = KernelFixture::romOf(kSecond);
        for (size_t i = 0; i < rom.size(); ++i)
            words[i] = rom[i];
        QCOMPARE(int(TMRom(s.handle(), s.stateBuffer(), words)), 1);
        QCOMPARE(int(TMAccess(s.handle(), s.stateBuffer())), 1);
        const size_t mark = fx.calls->sent().size();
        int16_t copied = 0;
        const std::string err =
            drivertest::capturedStderr([&] { copied = TMTouchByte(s.handle(), 0x48); });
        if (root) {
            QCOMPARE(int(copied), 0x48);
            // (An earlier test's fault of this chip may be said to have ended.)
            QVERIFY2(!QString::fromStdString(err).contains("only root"), err.c_str());
        } else {
            QCOMPARE(int(copied), int(BCOM_FAILURE));
            QVERIFY2(QString::fromStdString(err).contains("only root may write it"), err.c_str());
        }
        for (const Request &q : requestsSince(fx, mark))
            QVERIFY2(!commandText(q).contains(" 48"), qPrintable(commandText(q)));
    }

    void busyBus_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<bool>("readingWorks");
        QTest::newRow("ten parasite chips read by another program (7.5 s)") << 7500 << true;
        QTest::newRow("held past the patience (25 s)") << 25000 << false;
    }
    // Another program's w1_therm reads hold the bus for seconds: the reply
    // waits; when it gives up it names the bus, and the late reply is not
    // taken for the next request's.
    void busyBus()
    {
        QFETCH(int, heldMs);
        QFETCH(bool, readingWorks);
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 21.5}}));
        KernelSession s;
        QCOMPARE(int(s.setupResult), 1);
        const Rom rom = KernelFixture::romOf(kFirst);
        fx.model->holdBusFor(std::chrono::milliseconds(heldMs));
        tmex::client::ThermometerReading r;
        const std::string err =
            drivertest::capturedStderr([&] { r = takeReading(s, rom, *fx.clock); });
        QCOMPARE(failureOf(r).isEmpty(), readingWorks);
        if (readingWorks) {
            QCOMPARE(r.celsius, 21.5);
        } else {
            QVERIFY2(QString::fromStdString(err).contains("w1_bus_master1 gave no answer"),
                     err.c_str());
            QVERIFY2(QString::fromStdString(err).contains("busy"), err.c_str());
        }
        for (int again = 0; again < 2; ++again) {
            const auto next = takeReading(s, rom, *fx.clock);
            QVERIFY2(failureOf(next).isEmpty(), qPrintable(failureOf(next)));
            QCOMPARE(next.celsius, 21.5);
        }
    }

    void automaticSearchHint_data()
    {
        QTest::addColumn<int>("searchSetting");
        QTest::addColumn<bool>("hint");
        QTest::newRow("searching for ever (the kernel's default)") << -1 << true;
        QTest::newRow("three more searches") << 3 << true;
        QTest::newRow("searching off") << 0 << false;
    }
    void automaticSearchHint()
    {
        QFETCH(int, searchSetting);
        QFETCH(bool, hint);
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 20.0}}));
        fx.model->setSearchCount(1, searchSetting);
        std::string err = drivertest::capturedStderr([&] {
            KernelSession s;
            QCOMPARE(int(s.setupResult), 1);
            QCOMPARE(int(s.setup()), 1);  // said once per master, not per set-up
        });
        QCOMPARE(std::count(err.begin(), err.end(), '\n'), long(hint ? 1 : 0));
        if (hint)
            QVERIFY2(QString::fromStdString(err).contains(
                         "echo 0 | sudo tee /sys/bus/w1/devices/w1_bus_master1/w1_master_search"),
                     err.c_str());
    }

    // The scan's search walks the kernel's one whole search chip by chip.
    void searchListsEveryChip()
    {
        KernelFixture fx;
        fx.model->addMaster(fx.line({{kFirst, 20.0}, {kSecond, 20.0}}));
        KernelSession s(1);
        QCOMPARE(int(s.setupResult), 1);
        // Twice: each walk searches once, its later paths answered from that
        // search; the second walk searches anew.
        for (int walk = 0; walk < 2; ++walk) {
            const size_t mark = fx.calls->sent().size();
            std::set<std::string> found;
            Rom rom{};
            int r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom);
            for (; r == 1; r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
                found.insert(tmex::chipIdFromRom(rom));
            QCOMPARE(r, 0);
            QCOMPARE(found, (std::set<std::string>{kFirst, kSecond}));
            QStringList sent;
            for (const Request &q : requestsSince(fx, mark))
                sent << commandText(q);
            QCOMPARE(sent, QStringList{"search"});
        }
        QCOMPARE(fx.model->chipList(1).size(), size_t(2));
    }

    // One kernel search reports at most max_slave_count chips (64) and the
    // next goes on from there: the search and the strong access see them all.
    void chipsPastTheKernelsLimitPerSearch()
    {
        KernelFixture fx;
        auto network = std::make_shared<tmex::sim::Network>(fx.clock);
        const std::vector<Rom> roms = drivertest::generatedRoms(70);
        for (const Rom &rom : roms)
            network->add(std::make_shared<Thermometer>(rom, Thermometer::Power::External, 20.0));
        fx.model->addMaster(network);
        KernelSession s(1);
        QCOMPARE(int(s.setupResult), 1);
        std::set<Rom> found;
        Rom rom{};
        int r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom);
        for (; r == 1; r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
            found.insert(rom);
        QCOMPARE(r, 0);
        QCOMPARE(found, std::set<Rom>(roms.begin(), roms.end()));
        for (const Rom &each : roms) {
            int16_t words[10] = {};
            for (int i = 0; i < 8; ++i)
                words[i] = each[i];
            TMRom(s.handle(), s.stateBuffer(), words);
            QCOMPARE(int(TMStrongAccess(s.handle(), s.stateBuffer())), 1);
        }
    }

    // The scan of 70 chips on one master: one conversion for all of them
    // (Skip ROM and Convert T through the kernel), then every chip read.
    void scanReadsManyChipsWithOneConversion()
    {
        KernelFixture fx;
        auto network = std::make_shared<tmex::sim::Network>(tmex::sim::steadyClock());
        const std::vector<Rom> roms = drivertest::generatedRoms(70);
        for (size_t i = 0; i < roms.size(); ++i)
            network->add(std::make_shared<Thermometer>(roms[i], Thermometer::Power::External,
                                                       5.0 + double(i)));
        fx.model->addMaster(network);
        char *text = nullptr;
        size_t size = 0;
        std::FILE *out = open_memstream(&text, &size);
        tmex::seam::reset();  // from here it records the driver's calls
        const int status = scanEveryPort(*tmex::findAdapterType(kPortTypeKernelW1), out, stderr);
        std::fclose(out);
        const std::vector<tmex::seam::CallRecord> calls = tmex::seam::calls();
        tmex::seam::reset();
        const QString listing = QString::fromUtf8(text, qsizetype(size));
        std::free(text);
        QCOMPARE(status, 0);
        for (size_t i = 0; i < roms.size(); ++i) {
            const QString line = QString::fromStdString(tmex::chipIdFromRom(roms[i]))
                                 + QString("  DS18B20 thermometer: %1.00 °C").arg(5 + int(i));
            QVERIFY2(listing.contains(line), qPrintable(line));
        }
        QCOMPARE(drivertest::commandsSent(calls, 0x44), 1);  // Convert T, once for the 70
        QCOMPARE(drivertest::commandsSent(calls, 0xBE), 70);
    }

    // A line held low reads on a kernel master as a presence pulse and
    // zeros: the scan calls it short (exit 3) and lists no chip of family
    // 00, on a fresh master and on one whose searches have run before.
    void scanCallsALineHeldLowShort_data()
    {
        QTest::addColumn<bool>("searchedBefore");
        QTest::newRow("fresh master") << false;
        QTest::newRow("searched before the short") << true;
    }
    void scanCallsALineHeldLowShort()
    {
        QFETCH(bool, searchedBefore);
        KernelFixture fx;
        auto network =
            fx.line({{kFirst, 21.5}, {kSecond, 18.0}}, Thermometer::Power::External, true);
        fx.model->addMaster(network);
        int status = 0;
        if (searchedBefore) {
            scanEveryMaster(status);
            QCOMPARE(status, 0);
        }
        network->setShorted(true);
        const QString listing = scanEveryMaster(status);
        QCOMPARE(status, 3);
        QVERIFY2(listing.contains("short"), qPrintable(listing));
        QVERIFY2(!listing.contains("0000.0000") && !listing.contains("unknown family"),
                 qPrintable(listing));
    }

    // qvr264-scan 20: every master, newest first as the kernel lists them,
    // each with its chips, a parasite-powered one read right too.
    void scanListsEveryMasterWithItsChips()
    {
        KernelFixture fx;
        const auto powered = Thermometer::Power::External;
        fx.model->addMaster(fx.line({{kFirst, 21.5}}, powered, true));
        // The second master's chip is parasite powered: w1_therm converts it.
        fx.model->addMaster(fx.line({{kSecond, 18.25}}, Thermometer::Power::Parasite, true));
        int status = 0;
        const QString listing = scanEveryMaster(status);
        QCOMPARE(status, 0);
        const QString legend =
            "* the program's window reads this chip (it reads family 28, the DS18B20, only)\n";
        QCOMPARE(listing, "w1_bus_master2 (adapter type 20, port 2):\n"
                          "* A600.000A.1B2C.3D28  DS18B20 thermometer: 18.25 °C, scratchpad CRC ok\n"
                          "      Linux w1: 28-00000a1b2c3d, OWFS: 28.3D2C1B0A0000, digitemp: 283D2C1B0A0000A6\n"
                          + legend + "w1_bus_master1 (adapter type 20, port 1):\n"
                          "* 8300.0007.5A3C.2128  DS18B20 thermometer: 21.50 °C, scratchpad CRC ok\n"
                          "      Linux w1: 28-0000075a3c21, OWFS: 28.213C5A070000, digitemp: 28213C5A07000083\n"
                          + legend);
    }
};

QTEST_GUILESS_MAIN(TestKernelW1Link)
#include "tst_kernel_w1_link.moc"
