// The DS2480B link against a fake port: what goes on the wire for each
// operation, the break and modem lines, deadlines, bringing the chip back
// into step after a failure, and a device that goes away and comes back.
#include <cerrno>

#include <QtTest>

#include "tests/ds2480b/fake_port.h"
#include "tests/support/checked.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20_calls/thermometer_bytes.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/network/line_state.h"
#include "tmexdriver/transport/port_paths.h"

using tmex::ds2480b::Ds2480bLink;
using Bytes = std::vector<uint8_t>;

Q_DECLARE_METATYPE(Bytes)

namespace {

// What a DS2480B answers to the set-up: four parameter echoes, five
// read-backs, the reset's reply (presence).
const Bytes kSetupReply = {0x16, 0x44, 0x5A, 0x3E, 0x06, 0x04, 0x0A, 0x0E, 0x00, 0xCD};
const char kSetupWrite[] = "write 17 45 5B 3F 03 09 0B 07 0F C1";
// The configuration that follows every resync, and its echoes.
const char kConfig[] = "17 45 5B 3F";
const Bytes kConfigEcho = {0x16, 0x44, 0x5A, 0x3E};

enum class Op {
    Reset,
    Bit0,
    Bit1,
    Byte,
    MatchRom,
    PullupOn,
    PullupOff,
    Search
};

struct Fixture {
    std::shared_ptr<FakePortState> port = std::make_shared<FakePortState>();
    std::unique_ptr<Ds2480bLink> link =
        std::make_unique<Ds2480bLink>(std::make_unique<FakePort>(port));

    void setUp()
    {
        port->replies.push_back(kSetupReply);
        QCOMPARE(link->setup(), 1);
        port->take();
    }

    int run(Op op, uint8_t byte = 0)
    {
        switch (op) {
        case Op::Reset: return link->reset();
        case Op::Bit0: return link->touchBit(0);
        case Op::Bit1: return link->touchBit(1);
        case Op::Byte: return link->touchByte(byte);
        case Op::MatchRom: {
            uint8_t block[9] = {0x55, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83};
            return link->resetAndTouchBlock(block, sizeof block);
        }
        case Op::PullupOn: return link->setLevel(1);
        case Op::PullupOff: return link->setLevel(0);
        case Op::Search: {
            tmex::Rom dir{}, found{}, disc{};
            return link->searchPath(0xF0, dir, found, disc);
        }
        }
        return 0;
    }
};

int count(const std::vector<std::string> &log, const std::string &prefix)
{
    int n = 0;
    for (const std::string &e : log)
        n += e.rfind(prefix, 0) == 0;
    return n;
}

QStringList toList(const std::vector<std::string> &log)
{
    QStringList l;
    for (const std::string &e : log)
        l << QString::fromStdString(e);
    return l;
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

Q_DECLARE_METATYPE(Op)

class TestDs2480bLink : public QObject {
    Q_OBJECT

private slots:
    void portNumbersNameDevices_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("first USB") << 0 << "/dev/ttyUSB0";
        QTest::newRow("last USB") << 99 << "/dev/ttyUSB99";
        QTest::newRow("first ACM") << 100 << "/dev/ttyACM0";
        QTest::newRow("last ACM") << 199 << "/dev/ttyACM99";
        QTest::newRow("first on-board") << 200 << "/dev/ttyS0";
        QTest::newRow("last on-board") << 299 << "/dev/ttyS99";
        QTest::newRow("negative") << -1 << "";
        QTest::newRow("first Raspberry Pi") << 300 << "/dev/ttyAMA0";
        QTest::newRow("last Raspberry Pi") << 399 << "/dev/ttyAMA99";
        QTest::newRow("past the end") << 400 << "";
    }
    void portNumbersNameDevices()
    {
        QFETCH(int, port);
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(tmex::transport::devicePathForPort(int16_t(port))), path);
    }

    void aPortGivenADeviceOpensItUntilTheMappingIsCleared()
    {
        tmex::transport::setPortDevicePath(7, "/dev/pts/42");
        tmex::transport::setPortDevicePath(1000, "/dev/serial/by-id/usb-x");
        QCOMPARE(tmex::transport::devicePathForPort(7), std::string("/dev/pts/42"));
        QCOMPARE(tmex::transport::devicePathForPort(1000), std::string("/dev/serial/by-id/usb-x"));
        tmex::transport::setPortDevicePath(7, "");
        tmex::transport::setPortDevicePath(1000, "");
        QCOMPARE(tmex::transport::devicePathForPort(7), std::string("/dev/ttyUSB7"));
        QCOMPARE(tmex::transport::devicePathForPort(1000), std::string());
    }

    void openAdviceSaysWhatToDo_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("advice");
        QTest::newRow("permission")
            << EACCES << "dialout"
            << "group dialout: add yourself with \"sudo usermod -aG dialout $USER\"";
        QTest::newRow("permission, another group")
            << EACCES << "uucp"
            << "group uucp: add yourself with \"sudo usermod -aG uucp $USER\"";
        QTest::newRow("permission, root's alone") << EACCES << "root"
                                                  << "Only root may open it";
        QTest::newRow("no such device") << ENOENT << "dialout"
                                        << "Is the adapter plugged in?";
        QTest::newRow("busy") << EBUSY << "dialout"
                              << "Another program is using the adapter";
        QTest::newRow("other") << EIO << "dialout"
                               << "";
    }
    void openAdviceSaysWhatToDo()
    {
        QFETCH(int, error);
        QFETCH(QString, group);
        QFETCH(QString, advice);
        const QString text =
            QString::fromStdString(tmex::transport::openAdvice(error, group.toStdString()));
        if (advice.isEmpty())
            QCOMPARE(text, QString());
        else
            QVERIFY2(text.startsWith(". ") && text.contains(advice), qPrintable(text));
    }

    void unknownPortCannotBeOpened()
    {
        std::string whyNot;
        QVERIFY(!tmex::ds2480b::openDs2480bLink(400, whyNot));
        QVERIFY2(whyNot.find("400") != std::string::npos, whyNot.c_str());
        tmex::transport::setPortDevicePath(5, "/nonexistent/tty");
        QVERIFY(!tmex::ds2480b::openDs2480bLink(5, whyNot));
        tmex::transport::setPortDevicePath(5, "");
        QVERIFY2(whyNot.find("/nonexistent/tty") != std::string::npos, whyNot.c_str());
    }

    // Power on the lines, master reset, timing byte, then configuration,
    // read-back and a 1-Wire reset in one exchange.
    void setupResetsCalibratesAndConfiguresInOneExchange()
    {
        Fixture f;
        f.port->replies.push_back(kSetupReply);
        QCOMPARE(f.link->setup(), 1);
        const QStringList expected = {"open",       "lines 1 1", "latency",   "pause 10ms",
                                      "write E3",   "break",     "pause 2ms", "write C1",
                                      "pause 10ms", "flush",     kSetupWrite, "read 10 102ms"};
        QCOMPARE(toList(f.port->take()), expected);
    }

    void setupResults_data()
    {
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("result");
        Bytes empty = kSetupReply, shorted = kSetupReply, alarm = kSetupReply;
        empty.back() = 0xCF;
        shorted.back() = 0xCC;
        alarm.back() = 0xCE;
        Bytes badReadBack = kSetupReply, notReset = kSetupReply;
        badReadBack[7] = 0x08;  // the pull-up would end by itself
        notReset.back() = 0x0D;
        QTest::newRow("chips on the line") << kSetupReply << int(kSetupOk);
        QTest::newRow("empty line") << empty << int(kSetupOk);
        QTest::newRow("alarming presence") << alarm << int(kSetupOk);
        QTest::newRow("shorted line") << shorted << int(kSetupShorted);
        QTest::newRow("nothing answers") << Bytes{} << int(kSetupNoAdapter);
        QTest::newRow("short answer")
            << Bytes(kSetupReply.begin(), kSetupReply.begin() + 5) << int(BCOM_FAILURE);
        QTest::newRow("parameter not taken") << badReadBack << int(BCOM_FAILURE);
        QTest::newRow("not a reset reply") << notReset << int(BCOM_FAILURE);
    }
    void setupResults()
    {
        QFETCH(Bytes, reply);
        QFETCH(int, result);
        Fixture f;
        f.port->replies.push_back(reply);
        QCOMPARE(f.link->setup(), result);
    }

    void modemLinesOnADeviceWithoutThem_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("opens");
        QTest::newRow("pseudo-terminal: ENOTTY") << ENOTTY << true;
        QTest::newRow("no such setting: EINVAL") << EINVAL << true;
        QTest::newRow("device gone: EIO") << EIO << false;
    }
    void modemLinesOnADeviceWithoutThem()
    {
        QFETCH(int, error);
        QFETCH(bool, opens);
        Fixture f;
        f.port->linesError = error;
        std::string whyNot;
        QCOMPARE(f.link->ensurePort(whyNot) == 0, opens);
        QCOMPARE(f.port->open, opens);
    }

    // One write and one read per operation, mode switches included.
    void eachOperationIsOneExchange_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("written");
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("result");
        QTest::newRow("reset, presence") << Op::Reset << 0 << "C1" << Bytes{0xCD} << 1;
        QTest::newRow("reset, nobody") << Op::Reset << 0 << "C1" << Bytes{0xCF} << 0;
        QTest::newRow("reset, shorted") << Op::Reset << 0 << "C1" << Bytes{0xCC} << 2;
        QTest::newRow("bit 1 reads 1") << Op::Bit1 << 0 << "91" << Bytes{0x93} << 1;
        QTest::newRow("bit 1 reads 0") << Op::Bit1 << 0 << "91" << Bytes{0x90} << 0;
        QTest::newRow("bit 0") << Op::Bit0 << 0 << "81" << Bytes{0x80} << 0;
        QTest::newRow("byte enters data mode")
            << Op::Byte << 0x44 << "E1 44" << Bytes{0x44} << 0x44;
        QTest::newRow("byte E3 goes twice")
            << Op::Byte << 0xE3 << "E1 E3 E3" << Bytes{0xE3} << 0xE3;
        QTest::newRow("read byte") << Op::Byte << 0xFF << "E1 FF" << Bytes{0x91} << 0x91;
        QTest::newRow("match ROM")
            << Op::MatchRom << 0 << "C1 E1 55 28 21 3C 5A 07 00 00 83"
            << Bytes{0xCD, 0x55, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83} << 1;
        QTest::newRow("search")
            << Op::Search << 0
            << "C1 E1 F0 E3 B1 E1 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E3 A1"
            << Bytes{0xCD, 0xF0, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 1;
    }
    void eachOperationIsOneExchange()
    {
        QFETCH(Op, op);
        QFETCH(int, byte);
        QFETCH(QString, written);
        QFETCH(Bytes, reply);
        QFETCH(int, result);
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies.push_back(reply);
        QCOMPARE(f.run(op, uint8_t(byte)), result);
        const auto log = f.port->take();
        QCOMPARE(count(log, "write"), 1);
        QCOMPARE(count(log, "read"), 1);
        QCOMPARE(count(log, "break"), 0);
        QCOMPARE(toList(log).first(), QString("flush"));
        QCOMPARE(toList(log).at(1), "write " + written);
    }

    void modeSwitchesOnlyWhenTheModeChanges()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies = {{0x44}, {0xFF}, {0xCD}};
        f.run(Op::Byte, 0x44);
        f.run(Op::Byte, 0xFF);
        f.run(Op::Reset);
        const QStringList log = toList(f.port->take());
        QCOMPARE(log.filter("write"), QStringList({"write E1 44", "write FF", "write E3 C1"}));
    }

    void impossibleAnswersFailAndResync_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<Bytes>("reply");
        QTest::newRow("reset reply without 110 on top") << Op::Reset << Bytes{0x4D};
        QTest::newRow("bit reply with differing low bits") << Op::Bit1 << Bytes{0x92};
        QTest::newRow("bit reply not echoing the command") << Op::Bit1 << Bytes{0x83};
        QTest::newRow("search reset reply wrong") << Op::Search << Bytes(18, 0x00);
        QTest::newRow("search command not echoed")
            << Op::Search << concat({0xCD, 0x0F}, Bytes(16, 0x00));
        QTest::newRow("match ROM command not echoed")
            << Op::MatchRom << Bytes{0xCD, 0xAA, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83};
        QTest::newRow("silence") << Op::Reset << Bytes{};
    }
    void impossibleAnswersFailAndResync()
    {
        QFETCH(Op, op);
        QFETCH(Bytes, reply);
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies.push_back(reply);
        QCOMPARE(f.run(op), int(BCOM_FAILURE));
        f.port->take();
        // The next call: E3 for a chip left in data mode, break, timing
        // byte, then the configuration ahead of the call's own bytes.
        f.port->replies.push_back(concat(kConfigEcho, {0x93}));
        QCOMPARE(f.link->touchBit(1), 1);
        const QStringList log = toList(f.port->take());
        const QStringList expected = {"write E3",
                                      "break",
                                      "pause 2ms",
                                      "write C1",
                                      "pause 10ms",
                                      "flush",
                                      QString("write ") + kConfig + " 91"};
        QCOMPARE(log.mid(0, 7), expected);
    }

    // A read has a deadline of a few byte times plus a margin, so a silent
    // adapter costs a fraction of a second per call, never a hang.
    void readDeadlineIsShort()
    {
        Fixture f;
        CHECKED(f.setUp());
        QCOMPARE(f.link->reset(), int(BCOM_FAILURE));
        const QStringList reads = toList(f.port->take()).filter("read");
        QCOMPARE(reads.size(), 1);
        const int ms = reads[0].section(' ', 2).remove("ms").toInt();
        QVERIFY2(ms >= 10 && ms <= 100, qPrintable(reads[0]));
    }

    void unpluggedDeviceFailsUntilItReturns()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->writeError = EIO;
        QCOMPARE(f.link->touchByte(0xFF), int(BCOM_FAILURE));
        QVERIFY(!f.port->open);
        f.port->take();

        f.port->openError = ENOENT;
        QCOMPARE(f.link->touchByte(0xFF), int(BCOM_FAILURE));
        QCOMPARE(toList(f.port->take()), QStringList{"open"});

        f.port->openError = 0;
        f.port->replies.push_back(concat(kConfigEcho, {0xAB}));
        QCOMPARE(f.link->touchByte(0xFF), 0xAB);
        const QStringList log = toList(f.port->take());
        QCOMPARE(log.first(), QString("open"));
        QVERIFY(log.contains("break"));
        QVERIFY(log.contains("lines 1 1"));
    }

    void readErrorMeansTheDeviceIsGone()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->readError = EIO;
        QCOMPARE(f.link->reset(), int(BCOM_FAILURE));
        QVERIFY(!f.port->open);
    }

    // The pulse answers when it ends, so whatever comes next ends it first.
    // Starting it needs no read: the link set its unlimited length itself.
    void strongPullupEndsWithLevelZeroOrTheNextOperation()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies = {{0xEC}};
        QCOMPARE(f.link->setLevel(1), 1);
        QCOMPARE(f.link->level(), 1);
        QCOMPARE(f.link->setLevel(0), 0);
        QCOMPARE(f.link->level(), 0);
        const QStringList log = toList(f.port->take());
        QCOMPARE(log.filter("write"), QStringList({"write ED", "write F1"}));
        QCOMPARE(log.filter("read").size(), 1);  // F1's

        f.port->replies = {{0xEC, 0x12}};
        f.link->setLevel(1);
        QCOMPARE(f.link->touchByte(0xFF), 0x12);
        QCOMPARE(f.link->level(), 0);
        QCOMPARE(toList(f.port->take()).filter("write"),
                 QStringList({"write ED", "write F1 E1 FF"}));
    }

    // Armed with the byte, the pull-up starts as the last slot ends: the
    // byte goes as eight single bits, the last one with the pull-up bit.
    // The caller's own pull-up call then finds it on and sends nothing.
    void byteWithThePullupArmed_data()
    {
        QTest::addColumn<bool>("fromDataMode");
        QTest::addColumn<QString>("written");
        QTest::newRow("$44 in command mode") << false << "81 81 91 81 81 81 91 83";
        QTest::newRow("$44 after a data byte") << true << "E3 81 81 91 81 81 81 91 83";
    }
    void byteWithThePullupArmed()
    {
        QFETCH(bool, fromDataMode);
        QFETCH(QString, written);
        Fixture f;
        CHECKED(f.setUp());
        if (fromDataMode) {
            f.port->replies = {{0x55}};
            f.link->touchByte(0x55);
        }
        f.port->take();
        f.port->replies = {{0x80, 0x80, 0x93, 0x80, 0x80, 0x80, 0x93, 0x80}, {0xEC}};
        QCOMPARE(f.link->touchByteWithPullup(0x44), 0x44);
        QCOMPARE(f.link->level(), 1);
        QCOMPARE(f.link->setLevel(1), 1);
        const QStringList log = toList(f.port->take());
        QCOMPARE(log.filter("write"), QStringList{"write " + written});
        QCOMPARE(log.filter("read").size(), 1);
        QVERIFY2(log.filter("read").first().startsWith("read 8 "), qPrintable(log.join(", ")));
        QCOMPARE(f.link->setLevel(0), 0);
        QCOMPARE(toList(f.port->take()).filter("write"), QStringList{"write F1"});
    }

    // The network layer's function command to a selected device, on the
    // wire: a thermometer's power commands armed, its Read Scratchpad with
    // the nine read slots, anything else as it is.
    void functionCommandsOnTheWire_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("written");
        QTest::addColumn<Bytes>("reply");
        const Bytes bits44 = {0x80, 0x80, 0x93, 0x80, 0x80, 0x80, 0x93, 0x80};
        const Bytes bits48 = {0x80, 0x80, 0x80, 0x93, 0x80, 0x80, 0x93, 0x80};
        QTest::newRow("Convert T to a DS18B20")
            << 0x28 << 0x44 << "E3 81 81 91 81 81 81 91 83" << bits44;
        QTest::newRow("Copy Scratchpad to a DS18S20")
            << 0x10 << 0x48 << "E3 81 81 81 91 81 81 91 83" << bits48;
        QTest::newRow("Read Scratchpad to a DS18B20")
            << 0x28 << 0xBE << "BE FF FF FF FF FF FF FF FF FF"
            << Bytes{0xBE, 0x91, 0x01, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0xBA};
        QTest::newRow("Read Power Supply to a DS18B20, its read slots along")
            << 0x28 << 0xB4 << "B4 FF" << Bytes{0xB4, 0x00};
        QTest::newRow("Convert T to another family") << 0x26 << 0x44 << "44" << Bytes{0x44};
        QTest::newRow("Read Scratchpad to another family") << 0x26 << 0xBE << "BE" << Bytes{0xBE};
    }
    void functionCommandsOnTheWire()
    {
        QFETCH(int, family);
        QFETCH(int, command);
        QFETCH(QString, written);
        QFETCH(Bytes, reply);
        Fixture f;
        CHECKED(f.setUp());
        // The selection leaves the chip in data mode.
        f.port->replies = {{0xCD, 0x55, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}, reply};
        QCOMPARE(f.run(Op::MatchRom), 1);
        tmex::LineState line;
        line.selected(uint8_t(family));
        // As TMTouchByte sends a byte: what it asks of the line first.
        tmex::planThermometerByte(line, uint8_t(command));
        f.port->take();
        QCOMPARE(line.touchByte(*f.link, uint8_t(command)), command);
        const QStringList log = toList(f.port->take());
        QCOMPARE(log.filter("write"), QStringList{"write " + written});
        QCOMPARE(log.filter("read").size(), 1);
    }

    // Write Scratchpad and its data bytes go as one block with the last of
    // them, in data mode, where $E3 is sent twice (the DS2480B's escape).
    // Left short, what was held goes at the driver's next call.
    void writeScratchpadGoesAsOneBlock_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<bool>("leftShort");
        QTest::addColumn<QString>("written");
        QTest::newRow("DS18B20: TH, TL, configuration")
            << 0x28 << Bytes{0x4E, 0x1E, 0x05, 0x1F} << false << "4E 1E 05 1F";
        QTest::newRow("DS18S20: TH and TL alone")
            << 0x10 << Bytes{0x4E, 0x1E, 0x05} << false << "4E 1E 05";
        QTest::newRow("a TL of -29 degrees is $E3, sent twice")
            << 0x28 << Bytes{0x4E, 0x1E, 0xE3, 0x7F} << false << "4E 1E E3 E3 7F";
        QTest::newRow("left after TH") << 0x28 << Bytes{0x4E, 0x1E} << true << "4E 1E";
    }
    void writeScratchpadGoesAsOneBlock()
    {
        QFETCH(int, family);
        QFETCH(Bytes, bytes);
        QFETCH(bool, leftShort);
        QFETCH(QString, written);
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies = {{0xCD, 0x55, 0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}, bytes};
        QCOMPARE(f.run(Op::MatchRom), 1);
        f.port->take();
        tmex::LineState line;
        line.selected(uint8_t(family));
        tmex::planThermometerByte(line, bytes[0]);
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i + 1 == bytes.size() && !leftShort)
                QCOMPARE(toList(f.port->take()).filter("write"), QStringList());
            QCOMPARE(line.touchByte(*f.link, bytes[i]), int(bytes[i]));
        }
        if (leftShort)
            line.forget();
        const QStringList log = toList(f.port->take());
        QCOMPARE(log.filter("write"), QStringList{"write " + written});
    }

    // The nine reads after the read-ahead cost nothing and come in order;
    // the tenth, and any read after another call, go on the line again.
    void readAheadServesTheNineReadsThenStops_data()
    {
        QTest::addColumn<int>("servedBeforeTheOtherCall");  // 9: no other call
        QTest::newRow("all nine, then a tenth read") << 9;
        QTest::newRow("three, then another call") << 3;
        QTest::newRow("none, then another call") << 0;
    }
    void readAheadServesTheNineReadsThenStops()
    {
        QFETCH(int, servedBeforeTheOtherCall);
        const Bytes pad = {0x91, 0x01, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0xBA};
        Fixture f;
        CHECKED(f.setUp());
        tmex::LineState line;
        line.selected(0x28);
        tmex::planThermometerByte(line, 0xBE);
        f.port->replies = {concat({0xBE}, pad)};
        QCOMPARE(line.touchByte(*f.link, 0xBE), 0xBE);
        f.port->take();
        for (int i = 0; i < servedBeforeTheOtherCall; ++i)
            QCOMPARE(line.touchByte(*f.link, 0xFF), int(pad[size_t(i)]));
        QVERIFY(f.port->take().empty());
        if (servedBeforeTheOtherCall < 9)
            line.forget();  // what the driver does at any other call
        QCOMPARE(line.readAheadLeft(), size_t(0));
        f.port->replies = {{0xFF}};
        QCOMPARE(line.touchByte(*f.link, 0xFF), 0xFF);
        QCOMPARE(toList(f.port->take()).filter("write"), QStringList{"write FF"});
    }

    void byteWithThePullupArmedFailsOnAnImpossibleBit()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies = {{0x80, 0x80, 0x92, 0x80, 0x80, 0x80, 0x93, 0x80}};
        QCOMPARE(f.link->touchByteWithPullup(0x44), int(BCOM_FAILURE));
        QCOMPARE(f.link->level(), 0);
    }

    void levelZeroWithoutPullupSendsNothing()
    {
        Fixture f;
        CHECKED(f.setUp());
        QCOMPARE(f.link->setLevel(0), 0);
        QVERIFY(f.port->take().empty());
        QCOMPARE(f.link->setLevel(2), int(BNO_SUCH_FUNCTION));
    }

    // After a failure the pull-up may still be on; level 0 must not claim
    // it is off unless the chip was reached.
    void levelZeroAfterAFailureReachesTheChip()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies = {{0x0E}};
        f.link->setLevel(1);
        QCOMPARE(f.link->touchByte(0x44), int(BCOM_FAILURE));  // silence
        QCOMPARE(f.link->setLevel(0), int(BCOM_FAILURE));      // still silence
        f.port->take();
        f.port->replies = {kConfigEcho};
        QCOMPARE(f.link->setLevel(0), 0);
        QVERIFY(toList(f.port->take()).contains("break"));
    }

    void searchReplyDecoding_data()
    {
        QTest::addColumn<Bytes>("steps");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("discrepancies");
        // Step n's flag is bit 2n, its direction bit 2n+1 of the 16 bytes.
        Bytes rom28(16, 0);
        const uint8_t romBytes[8] = {0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83};
        for (int n = 0; n < 64; ++n)
            if ((romBytes[n / 8] >> (n % 8)) & 1)
                rom28[n / 4] |= uint8_t(1 << (2 * (n % 4) + 1));
        Bytes conflict = rom28;
        conflict[1] |= 0x10;  // step 6 flagged
        QTest::newRow("one chip") << rom28 << "28213C5A07000083"
                                  << "0000000000000000";
        QTest::newRow("a branch at step 6") << conflict << "28213C5A07000083"
                                            << "4000000000000000";
        QTest::newRow("no chip answers") << Bytes(16, 0xFF) << "FFFFFFFFFFFFFFFF"
                                         << "0000000000000000";
    }
    void searchReplyDecoding()
    {
        QFETCH(Bytes, steps);
        QFETCH(QString, found);
        QFETCH(QString, discrepancies);
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies.push_back(concat({0xCD, 0xF0}, steps));
        tmex::Rom dir{}, got{}, disc{};
        QCOMPARE(f.link->searchPath(0xF0, dir, got, disc), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(got.data()), 8).toHex().toUpper(),
                 found.toLatin1());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(disc.data()), 8).toHex().toUpper(),
                 discrepancies.toLatin1());
    }

    void searchSendsTheDirections()
    {
        Fixture f;
        CHECKED(f.setUp());
        f.port->replies.push_back(concat({0xCD, 0xF0}, Bytes(16, 0)));
        tmex::Rom dir{}, got{}, disc{};
        dir[0] = 0x81;  // steps 0 and 7
        f.link->searchPath(0xF0, dir, got, disc);
        const QString write = toList(f.port->take()).filter("write").first();
        QCOMPARE(write, QString("write C1 E1 F0 E3 B1 E1 02 80 00 00 00 00 00 00 00 00 00 00 "
                                "00 00 00 00 E3 A1"));
    }
};

QTEST_GUILESS_MAIN(TestDs2480bLink)
#include "tst_ds2480b_link.moc"
