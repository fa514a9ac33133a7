// The logger's pure parts: temperatures at each resolution in both scales,
// the three line formats, times, chip names, the options and the queue.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/log/cycle/chip_ids.h"
#include "commands/log/cycle/conversion_budget.h"
#include "commands/log/log_options.h"
#include "commands/log/mqtt/ha_discovery.h"
#include "commands/log/mqtt/mqtt_auth.h"
#include "commands/log/mqtt/mqtt_topics.h"
#include "commands/log/mqtt/publish_queue.h"
#include "commands/log/output/line_format.h"
#include "tmexdriver/network/rom_names.h"

using namespace qvr264log;

Q_DECLARE_METATYPE(qvr264log::LineFormat)
Q_DECLARE_METATYPE(qvr264log::ReadingStatus)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

tmex::Rom romOf(const char *chipId)
{
    tmex::Rom rom{};
    if (!tmex::romFromChipId(chipId, rom))
        qFatal("bad chip ID in the test: %s", chipId);
    return rom;
}

Reading reading(ReadingStatus status, int32_t sixteenths = 0, int bits = 12)
{
    Reading r;
    r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1766218366123));
    r.rom = romOf("8300.0007.5A3C.2128");
    r.status = status;
    r.temperature.sixteenths = sixteenths;
    r.temperature.bits = bits;
    return r;
}

bool parse(const QStringList &args, LogOptions &o, std::string &why)
{
    std::vector<QByteArray> bytes{"qvr264-log"};
    for (const QString &a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    return parseLogOptions(int(argv.size()), argv.data(), o, why);
}

}  // namespace

class TestLogLines : public QObject {
    Q_OBJECT

private slots:
    void temperatureAtTheChipsResolution_data()
    {
        QTest::addColumn<int>("sixteenths");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("fahrenheit");
        QTest::addColumn<QString>("text");
        QTest::newRow("12 bits") << 401 << 12 << false << "25.0625";
        QTest::newRow("11 bits") << 402 << 11 << false << "25.125";
        QTest::newRow("10 bits") << 404 << 10 << false << "25.25";
        QTest::newRow("9 bits") << 408 << 9 << false << "25.5";
        QTest::newRow("just below zero") << -1 << 12 << false << "-0.0625";
        QTest::newRow("half below zero, 9 bits") << -8 << 9 << false << "-0.5";
        QTest::newRow("lowest") << -880 << 12 << false << "-55.0000";
        QTest::newRow("highest") << 2000 << 12 << false << "125.0000";
        QTest::newRow("F 12 bits") << 401 << 12 << true << "77.1125";
        QTest::newRow("F 9 bits") << -8 << 9 << true << "31.1";
        QTest::newRow("F lowest") << -880 << 12 << true << "-67.0000";
        QTest::newRow("F just below 0 F") << -285 << 12 << true << "-0.0625";
    }
    void temperatureAtTheChipsResolution()
    {
        QFETCH(int, sixteenths);
        QFETCH(int, bits);
        QFETCH(bool, fahrenheit);
        QFETCH(QString, text);
        Temperature t;
        t.sixteenths = sixteenths;
        t.bits = bits;
        QCOMPARE(QString::fromStdString(temperatureText(t, fahrenheit)), text);
    }

    // The resolution written follows the chip's: a 10-bit DS18B20 to
    // 0.25 °C; the DS18S20's counters refine its half degree to sixteenths.
    void temperatureFromTheScratchpad()
    {
        using namespace tmex::ds18x20;
        const Scratchpad b20 = {0x97, 0x01, 0x4B, 0x46, 0x3F, 0xFF, 0x0C, 0x10, 0};
        Temperature t = temperatureFromScratchpad(*findFamily(kFamilyDs18b20), b20);
        QCOMPARE(temperatureText(t, false), std::string("25.25"));
        const Scratchpad s20 = {0x2D, 0x00, 0x4B, 0x46, 0xFF, 0xFF, 0x0C, 0x10, 0};
        t = temperatureFromScratchpad(*findFamily(kFamilyDs18s20), s20);
        QCOMPARE(temperatureText(t, false), std::string("22.0000"));  // 22 - 0.25 + 4/16
    }

    void lines_data()
    {
        QTest::addColumn<LineFormat>("format");
        QTest::addColumn<ReadingStatus>("status");
        QTest::addColumn<bool>("fahrenheit");
        QTest::addColumn<QString>("line");
        const LineFormat csv = LineFormat::Csv, tsv = LineFormat::Tsv, json = LineFormat::Jsonl;
        const ReadingStatus ok = ReadingStatus::Ok;
        QTest::newRow("csv ok")
            << csv << ok << false
            << "2025-12-20T08:12:46.123Z,8300.0007.5A3C.2128,28-0000075a3c21,25.0625,ok,true\n";
        QTest::newRow("csv crc: no temperature")
            << csv << ReadingStatus::Crc << false
            << "2025-12-20T08:12:46.123Z,8300.0007.5A3C.2128,28-0000075a3c21,,crc,\n";
        QTest::newRow("tsv missing")
            << tsv << ReadingStatus::Missing << false
            << "2025-12-20T08:12:46.123Z\t8300.0007.5A3C.2128\t28-0000075a3c21\t\tmissing\t\n";
        QTest::newRow("jsonl ok F")
            << json << ok << true
            << "{\"time\":\"2025-12-20T08:12:46.123Z\",\"chip\":\"8300.0007.5A3C.2128\","
               "\"kernel_name\":\"28-0000075a3c21\",\"fahrenheit\":77.1125,\"status\":\"ok\","
               "\"alarm\":true,\"alarm_low\":20,\"alarm_high\":25}\n";
        QTest::newRow("csv short")
            << csv << ReadingStatus::Short << false
            << "2025-12-20T08:12:46.123Z,8300.0007.5A3C.2128,28-0000075a3c21,,short,\n";
        QTest::newRow("tsv ok, inside the thresholds")
            << tsv << ok << false
            << "2025-12-20T08:12:46.123Z\t8300.0007.5A3C.2128\t28-0000075a3c21\t25."
               "0625\tok\tfalse\n";
        QTest::newRow("jsonl missing: nothing known")
            << json << ReadingStatus::Missing << false
            << "{\"time\":\"2025-12-20T08:12:46.123Z\",\"chip\":\"8300.0007.5A3C.2128\","
               "\"kernel_name\":\"28-0000075a3c21\",\"celsius\":null,\"status\":\"missing\","
               "\"alarm\":null,\"alarm_low\":null,\"alarm_high\":null}\n";
        QTest::newRow("jsonl power-on: null")
            << json << ReadingStatus::PowerOn << false
            << "{\"time\":\"2025-12-20T08:12:46.123Z\",\"chip\":\"8300.0007.5A3C.2128\","
               "\"kernel_name\":\"28-0000075a3c21\",\"celsius\":null,\"status\":\"power-on\","
               "\"alarm\":null,\"alarm_low\":20,\"alarm_high\":25}\n";
    }
    void lines()
    {
        QFETCH(LineFormat, format);
        QFETCH(ReadingStatus, status);
        QFETCH(bool, fahrenheit);
        QFETCH(QString, line);
        // As the cycle fills them: thresholds from a good scratchpad, the
        // alarm with an ok reading (25.06 °C is at TH 25, or inside 20..26).
        Reading r = reading(status, 401);
        const bool inside = QByteArray(QTest::currentDataTag()).contains("inside");
        if (status == ReadingStatus::Ok || status == ReadingStatus::PowerOn)
            r.thresholds = AlarmThresholds{20, inside ? 26 : 25};
        if (status == ReadingStatus::Ok)
            r.alarm = !inside;
        QCOMPARE(QString::fromStdString(readingLine(format, r, fahrenheit)), line);
    }

    // --names: the name is the last field of every format, escaped for it;
    // a chip the file does not name gets an empty field (JSON: null).
    void namedLines_data()
    {
        QTest::addColumn<LineFormat>("format");
        QTest::addColumn<QString>("name");  // empty: the chip has no name in the file
        QTest::addColumn<QString>("ending");
        const LineFormat csv = LineFormat::Csv, tsv = LineFormat::Tsv, json = LineFormat::Jsonl;
        QTest::newRow("csv") << csv << "Cellar"
                             << ",25.0625,ok,,Cellar\n";
        QTest::newRow("csv, comma and quotes") << csv << "Boiler, \"return\""
                                               << ",ok,,\"Boiler, \"\"return\"\"\"\n";
        QTest::newRow("csv, no name") << csv << ""
                                      << ",25.0625,ok,,\n";
        QTest::newRow("tsv") << tsv << "Cellar, north"
                             << "\tok\t\tCellar, north\n";
        QTest::newRow("jsonl, quote and backslash")
            << json << "a\"b\\c Büro"
            << ",\"alarm_high\":null,\"name\":\"a\\\"b\\\\c Büro\"}\n";
        QTest::newRow("jsonl, no name") << json << ""
                                        << ",\"alarm_high\":null,\"name\":null}\n";
    }
    void namedLines()
    {
        QFETCH(LineFormat, format);
        QFETCH(QString, name);
        QFETCH(QString, ending);
        const Reading r = reading(ReadingStatus::Ok, 401);
        chipnames::ChipNames names{{romOf("0F00.0802.A1B7.E410"), "another chip"}};
        if (!name.isEmpty())
            names[r.rom] = name.toStdString();
        const QString line = QString::fromStdString(readingLine(format, r, false, &names));
        QVERIFY2(line.endsWith(ending), qPrintable(line));
        if (format == LineFormat::Jsonl) {
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
            QCOMPARE(doc["name"].toString(), name);
        }
        // The chipless fault line keeps the column count.
        Reading fault;
        fault.time = r.time;
        const std::string faultLine = readingLine(format, fault, false, &names);
        if (format == LineFormat::Csv)
            QCOMPARE(faultLine, std::string("2025-12-20T08:12:46.123Z,,,,fault,,\n"));
        QCOMPARE(headerLine(LineFormat::Csv, false, true),
                 std::string("time,chip,kernel_name,celsius,status,alarm,name\n"));
    }

    void headersAndChiplessFaultLines()
    {
        QCOMPARE(headerLine(LineFormat::Csv, false),
                 std::string("time,chip,kernel_name,celsius,status,alarm\n"));
        QCOMPARE(headerLine(LineFormat::Tsv, true),
                 std::string("time\tchip\tkernel_name\tfahrenheit\tstatus\talarm\n"));
        QCOMPARE(headerLine(LineFormat::Jsonl, false), std::string());
        Reading fault = reading(ReadingStatus::Fault);
        fault.rom = {};
        QCOMPARE(readingLine(LineFormat::Csv, fault, false),
                 std::string("2025-12-20T08:12:46.123Z,,,,fault,\n"));
    }

    // An interval shorter than the slowest chip's conversion is refused
    // with the chip, its resolution and its time; one it fits is not.
    void intervalsAgainstTheConversion_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("bits");  // 0: not read yet
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QString>("said");  // empty: it fits
        const QString b20 = "8300.0007.5A3C.2128";
        QTest::newRow("9 bits in 0.1 s") << b20 << 9 << 100 << "";
        QTest::newRow("12 bits in 0.75 s") << b20 << 12 << 750 << "";
        QTest::newRow("12 bits in 0.2 s")
            << b20 << 12 << 200
            << "--interval 0.2 s is shorter than a conversion: thermometer 8300.0007.5A3C.2128 "
               "(28-0000075a3c21) converts in 750 ms at 12 bits, the slowest on the line; give an "
               "--interval of at least 0.75 s, or a lower resolution (qvr264-chip --resolution 9 "
               "converts in 94 ms)";
        QTest::newRow("10 bits in 0.15 s")
            << b20 << 10 << 150
            << "converts in 188 ms at 10 bits, the slowest on the line; give "
               "an --interval of at least 0.188 s";
        QTest::newRow("a DS18S20") << "0F00.0802.A1B7.E410" << 9 << 500
                                   << "converts in 750 ms (a DS18S20 always takes that long)";
    }
    void intervalsAgainstTheConversion()
    {
        QFETCH(QString, chip);
        QFETCH(int, bits);
        QFETCH(int, intervalMs);
        QFETCH(QString, said);
        const tmex::Rom rom = romOf(chip.toLatin1().constData());
        const tmex::ds18x20::FamilyInfo &family = *tmex::ds18x20::findFamily(rom[0]);
        const SlowestChip slowest{rom, bits, tmex::ds18x20::conversionTime(family, bits)};
        const QString text = QString::fromStdString(
            intervalTooShort(slowest, std::chrono::milliseconds(intervalMs)));
        QCOMPARE(text.isEmpty(), said.isEmpty());
        QVERIFY2(text.contains(said), qPrintable(text));
    }

    // A chip that comes to need longer than the interval is said once, and
    // again only after the conversions fitted or another chip or resolution
    // is the cause.
    void aLongerConversionIsSaidOnce()
    {
        using std::chrono::microseconds;
        ConversionWatch watch(std::chrono::milliseconds(200));
        const tmex::Rom a = romOf("8300.0007.5A3C.2128"), b = romOf("A600.000A.1B2C.3D28");
        const SlowestChip fast{a, 9, microseconds(93750)};
        const SlowestChip slow{a, 12, microseconds(750000)};
        QCOMPARE(watch.check(fast), std::string());
        QCOMPARE(watch.check(slow),
                 std::string("thermometer 8300.0007.5A3C.2128 (28-0000075a3c21) converts in 750 "
                             "ms at 12 bits, longer than the --interval of 0.2 s: the cycles take "
                             "as long as it needs"));
        QCOMPARE(watch.check(slow), std::string());
        QVERIFY(!watch.check(SlowestChip{a, 11, microseconds(375000)}).empty());
        QVERIFY(!watch.check(SlowestChip{b, 11, microseconds(375000)}).empty());
        QCOMPARE(watch.check(fast), std::string());
        QVERIFY(!watch.check(slow).empty());
        QVERIFY(
            QString::fromStdString(watch.check(SlowestChip{b, std::nullopt, microseconds(750000)}))
                .contains("not read yet"));
        QCOMPARE(watch.check(std::nullopt), std::string());
    }

    void timesAndNames()
    {
        using namespace std::chrono;
        QCOMPARE(isoUtcMillis(system_clock::time_point(milliseconds(1234))),
                 std::string("1970-01-01T00:00:01.234Z"));
        QCOMPARE(isoUtcMillis(system_clock::time_point(milliseconds(-1))),
                 std::string("1969-12-31T23:59:59.999Z"));
        QCOMPARE(kernelName(romOf("8300.0007.5A3C.2128")), std::string("28-0000075a3c21"));
        QCOMPARE(boxChipId(romOf("8300.0007.5a3c.2128")), std::string("8300.0007.5A3C.2128"));
    }

    void chipIdLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("why");
        QTest::newRow("two, with and without dots")
            << "8300.0007.5A3C.2128,0F000802A1B7E410" << 2 << "";
        QTest::newRow("kernel, OWFS and digitemp forms")
            << "28-0000075a3c21,10.E4B7A1020800.0F,283D2C1B0A0000A6,28.213C5A070000" << 3 << "";
        QTest::newRow("a typo in the CRC") << "9300.0007.5A3C.2128" << 0 << "not the CRC";
        QTest::newRow("no thermometer")
            << "E100.0000.0A1B.2C01" << 0 << "family 01, no thermometer";
        QTest::newRow("too short") << "8300.0007.5A3C.21" << 0 << "is no chip ID";
        QTest::newRow("empty item") << "8300.0007.5A3C.2128," << 0 << "\"\" is no chip ID";
        // Valid in both byte orders, family 28 one way and 0B the other:
        // the thermometer, as the scan prints its digitemp form.
        QTest::newRow("valid both ways, one a thermometer") << "283B00000000000B" << 1 << "";
    }
    void chipIdLists()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, why);
        std::vector<tmex::Rom> roms;
        std::string whyNot;
        QCOMPARE(parseChipIdList(text.toStdString(), roms, whyNot), count > 0);
        QCOMPARE(int(roms.size()), count);
        QVERIFY2(QString::fromStdString(whyNot).contains(why), whyNot.c_str());
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");  // empty: accepted
        QTest::newRow("all of them") << QStringList{"--adapter-type",
                                                    "5",
                                                    "--port=200",
                                                    "--interval",
                                                    "2.5",
                                                    "--count",
                                                    "3",
                                                    "--format",
                                                    "jsonl",
                                                    "--fahrenheit",
                                                    "--output",
                                                    "/tmp/x",
                                                    "--mqtt",
                                                    "broker:1884",
                                                    "--topic",
                                                    "house/cellar",
                                                    "--ha-discovery",
                                                    "--queue",
                                                    "50"}
                                     << "";
        QTest::newRow("unknown") << QStringList{"--colour"} << "unknown option --colour";
        QTest::newRow("value missing") << QStringList{"--port"} << "--port needs a value";
        QTest::newRow("port out of range") << QStringList{"--port", "40000"} << "no whole number";
        QTest::newRow("interval zero") << QStringList{"--interval", "0"} << "no number of seconds";
        QTest::newRow("format") << QStringList{"--format", "xml"} << "csv, tsv or jsonl";
        QTest::newRow("flag with value") << QStringList{"--once=yes"} << "takes no value";
        QTest::newRow("once and count") << QStringList{"--once", "--count", "5"} << "contradict";
        QTest::newRow("MQTT option alone") << QStringList{"--ha-discovery"} << "need --mqtt";
        QTest::newRow("broker port") << QStringList{"--mqtt", "host:http"} << "no broker address";
        QTest::newRow("wildcard topic")
            << QStringList{"--mqtt", "h", "--topic", "a/#"} << "wildcard";
        QTest::newRow("topic empty")
            << QStringList{"--mqtt", "h", "--topic="} << "--topic: the prefix is empty";
        QTest::newRow("topic of the broker's")
            << QStringList{"--mqtt", "h", "--topic", "$SYS/x"} << "starts with $";
        QTest::newRow("bad ID") << QStringList{"--ids", "xyz"} << "--ids: \"xyz\" is no chip ID";
        QTest::newRow("reversed ID") << QStringList{"--ids", "2821.3C5A.0700.0083"}
                                     << "--ids: \"2821.3C5A.0700.0083\": this is the reversed form";
        QTest::newRow("names file with a bad line")
            << QStringList{"--names", "@bad"}
            << "--names: @bad line 2: chip 8300.0007.5A3C.2128 has no name";
        QTest::newRow("names file missing")
            << QStringList{"--names", "@none"} << "--names: cannot read @none: No such file";
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        QTemporaryDir dir;
        std::ofstream(dir.filePath("bad").toStdString()) << "# names\n28-0000075a3c21\n";
        for (QString &a : args)
            a.replace("@", dir.path() + "/");
        why.replace("@", dir.path() + "/");
        LogOptions o;
        std::string whyNot;
        QCOMPARE(parse(args, o, whyNot), why.isEmpty());
        QVERIFY2(QString::fromStdString(whyNot).contains(why), whyNot.c_str());
        if (why.isEmpty()) {
            QCOMPARE(int(*o.adapterType), 5);
            QCOMPARE(int(*o.portNum), 200);
            QCOMPARE(o.interval.count(), 2500);
            QCOMPARE(o.mqtt.host, std::string("broker"));
            QCOMPARE(o.mqtt.port, std::optional<int>(1884));
            QCOMPARE(o.mqtt.queueBound, size_t(50));
        }
    }

    // What the MQTT library or the broker would refuse, said before any
    // connection, without repeating the prefix (it may be huge or hold
    // control bytes).
    void topicPrefixes_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("fault");  // empty: usable
        QTest::newRow("levels and UTF-8") << QByteArray("house/cellar/K\xc3\xbchlraum") << "";
        QTest::newRow("empty") << QByteArray() << "is empty";
        QTest::newRow("single-level wildcard") << QByteArray("a/+/b") << "wildcard";
        QTest::newRow("ends in /") << QByteArray("a/") << "ends in /";
        QTest::newRow("the broker's own") << QByteArray("$SYS/qvr264") << "starts with $";
        QTest::newRow("control byte") << QByteArray(
            "a\x01"
            "b") << "control character";
        QTest::newRow("C1 control") << QByteArray(
            "a\xc2\x85"
            "b") << "control character";
        QTest::newRow("invalid UTF-8") << QByteArray(
            "a\xff"
            "b") << "no valid UTF-8";
        // PREFIX/28-0000075a3c21/state is the longest topic: 22 bytes more.
        QTest::newRow("longest allowed") << QByteArray(65535 - 22, 'x') << "";
        QTest::newRow("a byte too long") << QByteArray(65535 - 21, 'x') << "is 65514 bytes long";
        QTest::newRow("70,000 bytes") << QByteArray(70000, 'x') << "65,535 bytes";
    }
    void topicPrefixes()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QString, fault);
        const std::string said = topicPrefixFault(prefix.toStdString());
        QCOMPARE(said.empty(), fault.isEmpty());
        QVERIFY2(QString::fromStdString(said).contains(fault), said.c_str());
        QVERIFY(said.size() < 200);
    }

    // The password file: only its owner may have any right to it, it is
    // opened once and never through a symbolic link.
    void passwordFiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind");  // file, link, fifo, dir
        QTest::addColumn<QString>("why");   // empty: accepted
        const QString other = "can be read or changed by users other than its owner";
        QTest::newRow("0600") << 0600 << "file"
                              << "";
        QTest::newRow("0400") << 0400 << "file"
                              << "";
        QTest::newRow("0640 group reads") << 0640 << "file"
                                          << "(mode 0640) " + other;
        QTest::newRow("0660 group writes") << 0660 << "file" << other;
        QTest::newRow("0602 others write") << 0602 << "file"
                                           << "(mode 0602) " + other;
        QTest::newRow("0622") << 0622 << "file" << other;
        QTest::newRow("0604 others read") << 0604 << "file" << other;
        // systemd's credentials: the owner's 0400 and an ACL entry for the service's user.
        QTest::newRow("ACL for the user it runs as") << 0400 << "acl for me"
                                                     << "";
        QTest::newRow("ACL for another user") << 0400 << "acl for nobody"
                                              << "gives user 65534 rights to it in its ACL";
        QTest::newRow("a link to a private file") << 0600 << "link"
                                                  << "is a symbolic link";
        QTest::newRow("a named pipe, never waited on") << 0600 << "fifo"
                                                       << "is no file";
        QTest::newRow("a folder") << 0700 << "dir"
                                  << "is no file";
        // Whoever owns the file, or may write a folder above it, can swap it.
        QTest::newRow("owned by another user") << 0600 << "nobody's"
                                               << "is owned by user 65534, neither the user";
        QTest::newRow("in a folder every user may write")
            << 0600 << "folder 0777"
            << "(mode 0777), can be written by users other than its owner";
        QTest::newRow("in a folder its group may write")
            << 0600 << "folder 0770"
            << "(mode 0770), can be written by users other than its owner";
        QTest::newRow("in a sticky folder, the logger's user's own") << 0600 << "folder 1777"
                                                                     << "";
        QTest::newRow("in a sticky folder, another user's") << 0600 << "folder 1777, nobody's"
                                                            << "is owned by user 65534";
        QTest::newRow("in a folder owned by another user")
            << 0600 << "folder of nobody"
            << "is owned by user 65534, who could swap the file";
    }
    void passwordFiles()
    {
        QFETCH(int, mode);
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir top;
        QString folder = top.path();
        if (kind.startsWith("folder")) {
            folder = top.filePath("d");
            QVERIFY(QDir().mkdir(folder));
            const mode_t folderMode = kind.startsWith("folder 0777")   ? 0777
                                      : kind.startsWith("folder 0770") ? 0770
                                      : kind.startsWith("folder 1777") ? 01777
                                                                       : 0755;
            QCOMPARE(chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        }
        const bool needsRoot = kind.endsWith("nobody's") || kind == "folder of nobody";
        if (needsRoot && geteuid() != 0)
            QSKIP("giving a file or folder to another user needs root");
        if (kind == "folder of nobody")
            QCOMPARE(chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        const QDir dir(folder);
        const std::string target = dir.filePath("auth").toStdString();
        std::string path = target;
        if (kind == "fifo") {
            QCOMPARE(mkfifo(target.c_str(), mode_t(mode)), 0);
        } else if (kind == "dir") {
            QCOMPARE(mkdir(target.c_str(), mode_t(mode)), 0);
        } else {
            QFile f(QString::fromStdString(target));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("cellar\r\ns3cret pass\n");
            f.close();
            QCOMPARE(chmod(target.c_str(), mode_t(mode)), 0);
        }
        if (kind.endsWith("nobody's"))
            QCOMPARE(chown(target.c_str(), 65534, 65534), 0);
        if (kind == "link") {
            path = dir.filePath("link").toStdString();
            QCOMPARE(symlink(target.c_str(), path.c_str()), 0);
        }
        if (kind.startsWith("acl")) {
            const uint32_t who = kind == "acl for me" ? geteuid() : 65534;
            // user::r--, user:WHO:r--, group::---, mask::r--, other::---
            const uint8_t acl[] = {2,
                                   0,
                                   0,
                                   0,
                                   0x01,
                                   0,
                                   4,
                                   0,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0x02,
                                   0,
                                   4,
                                   0,
                                   uint8_t(who),
                                   uint8_t(who >> 8),
                                   uint8_t(who >> 16),
                                   uint8_t(who >> 24),
                                   0x04,
                                   0,
                                   0,
                                   0,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0x10,
                                   0,
                                   4,
                                   0,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0x20,
                                   0,
                                   0,
                                   0,
                                   0xff,
                                   0xff,
                                   0xff,
                                   0xff};
            if (setxattr(target.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
                QSKIP("this file system takes no ACLs");
            struct stat st {};
            QCOMPARE(stat(target.c_str(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0440);  // the mask shows as the group's bits
        }
        std::string user, password, whyNot;
        QCOMPARE(readMqttAuth(path, user, password, whyNot), why.isEmpty());
        QVERIFY2(QString::fromStdString(whyNot).contains(why), whyNot.c_str());
        if (why.isEmpty()) {
            QCOMPARE(user, std::string("cellar"));
            QCOMPARE(password, std::string("s3cret pass"));
        }
    }

    void brokerAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");  // empty: refused
        QTest::addColumn<std::optional<int>>("port");
        const std::optional<int> none;
        QTest::newRow("host") << "broker.lan"
                              << "broker.lan" << none;
        QTest::newRow("host and port") << "10.0.0.2:1884"
                                       << "10.0.0.2" << std::optional<int>(1884);
        QTest::newRow("v6 bare") << "::1"
                                 << "::1" << none;
        QTest::newRow("v6 and port") << "[::1]:8883"
                                     << "::1" << std::optional<int>(8883);
        QTest::newRow("port 0") << "h:0"
                                << "" << none;
        QTest::newRow("no host") << ":1883"
                                 << "" << none;
    }
    void brokerAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(std::optional<int>, port);
        std::string h;
        std::optional<int> p = 1;
        QCOMPARE(parseBrokerAddress(text.toStdString(), h, p), !host.isEmpty());
        if (!host.isEmpty()) {
            QCOMPARE(QString::fromStdString(h), host);
            QCOMPARE(p, port);
        }
    }

    // Full: the oldest goes and is counted. A lost connection sends again
    // what was not acknowledged, in the order it was queued.
    void queueBoundAndResend()
    {
        PublishQueue q(3);
        for (int i = 1; i <= 5; ++i)
            q.push(MqttMessage{"t", std::to_string(i)});
        QCOMPARE(q.dropped(), uint64_t(2));
        auto a = q.takeUnsent();
        auto b = q.takeUnsent();
        QCOMPARE(a->second.payload, std::string("3"));
        q.acknowledge(b->first);  // out of order: "3" still holds the front
        QCOMPARE(q.size(), size_t(3));
        q.resendAll();
        QCOMPARE(q.takeUnsent()->second.payload, std::string("3"));
        q.acknowledge(a->first);
        QCOMPARE(q.size(), size_t(2));
        q.push(MqttMessage{"t", "6"});
        q.push(MqttMessage{"t", "7"});  // drops "4", which was in flight
        QCOMPARE(q.dropped(), uint64_t(3));
        QStringList order;
        while (auto m = q.takeUnsent())
            order << QString::fromStdString(m->second.payload);
        QCOMPARE(order, (QStringList{"5", "6", "7"}));
    }

    // The state is always in °C: --fahrenheit is for the lines only.
    void stateMessages()
    {
        const Reading r = reading(ReadingStatus::Ok, 401);
        const MqttMessage state = stateMessage("qvr264/pi", r);
        QCOMPARE(state.topic, std::string("qvr264/pi/28-0000075a3c21/state"));
        QCOMPARE(
            state.payload,
            std::string("{\"time\":\"2025-12-20T08:12:46.123Z\",\"chip\":\"8300.0007.5A3C.2128\","
                        "\"kernel_name\":\"28-0000075a3c21\",\"celsius\":25.0625,\"status\":\"ok\","
                        "\"alarm\":null,\"alarm_low\":null,\"alarm_high\":null}"));
        const chipnames::ChipNames names{{r.rom, "Cellar"}};
        const QJsonDocument named = QJsonDocument::fromJson(
            QByteArray::fromStdString(stateMessage("qvr264/pi", r, &names).payload));
        QCOMPARE(named["name"].toString(), QString("Cellar"));
        QCOMPARE(named["celsius"].toDouble(), 25.0625);
    }

    // Three cycles, never under three seconds, rounded up to a whole second.
    void discoveryExpiry_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default 10 s") << 10000 << 30;
        QTest::newRow("2.5 s") << 2500 << 8;
        QTest::newRow("0.3 s") << 300 << 3;
        QTest::newRow("a day") << 86400000 << 259200;
    }
    void discoveryExpiry()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, seconds);
        QCOMPARE(int(expiryFor(std::chrono::milliseconds(intervalMs)).count()), seconds);
    }

    // The node is the host made safe for a topic level, the state topics
    // follow the prefix; the device is named by the chip's own name when it
    // has one; one identity for every entity's device and the temperature.
    void discoveryTopicAndNames()
    {
        const tmex::Rom rom = romOf("8300.0007.5A3C.2128");
        QCOMPARE(haDeviceName(rom, ""), std::string("DS18B20 8300.0007.5A3C.2128"));
        QCOMPARE(haDeviceName(rom, "Cellar \"north\""), std::string("Cellar \"north\""));
        const std::vector<MqttMessage> configs = discoveryMessages(
            DiscoverySettings{"house/pi \"x\"", "pi.lan", std::chrono::seconds(30), ""}, rom,
            "Cellar \"north\"", 12);
        QCOMPARE(configs.size(), size_t(5));
        const char *node = "homeassistant/sensor/qvr264_pi_lan/28-0000075a3c21";
        QCOMPARE(configs[0].topic, node + std::string("/config"));
        QCOMPARE(configs[1].topic, node + std::string("_status/config"));
        QCOMPARE(configs[2].topic, node + std::string("_crc_failures/config"));
        QCOMPARE(configs[3].topic, node + std::string("_power/config"));
        QCOMPARE(configs[4].topic,
                 std::string("homeassistant/binary_sensor/qvr264_pi_lan/28-0000075a3c21/config"));
        for (const MqttMessage &config : configs) {
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray::fromStdString(config.payload));
            QVERIFY2(doc.isObject(), config.payload.c_str());
            QVERIFY(doc["unique_id"].toString().startsWith("qvr264_pi_lan_28-0000075a3c21"));
            QCOMPARE(doc["device"]["identifiers"].toArray(),
                     QJsonArray{"qvr264_pi_lan_28-0000075a3c21"});
            QCOMPARE(doc["device"]["name"].toString(), QString("Cellar \"north\""));
            QVERIFY(!doc["device"].toObject().contains("configuration_url"));
        }
        const QJsonDocument temperature =
            QJsonDocument::fromJson(QByteArray::fromStdString(configs[0].payload));
        QCOMPARE(temperature["unique_id"].toString(), QString("qvr264_pi_lan_28-0000075a3c21"));
        QCOMPARE(temperature["state_topic"].toString(),
                 QString("house/pi \"x\"/28-0000075a3c21/state"));
        const QJsonDocument alarm =
            QJsonDocument::fromJson(QByteArray::fromStdString(configs[4].payload));
        QCOMPARE(alarm["unique_id"].toString(), QString("qvr264_pi_lan_28-0000075a3c21_alarm"));
        QCOMPARE(alarm["device_class"].toString(), QString("problem"));
        QCOMPARE(alarm["availability"], temperature["availability"]);
        // The version before put the temperature's config under the prefix.
        QCOMPARE(legacyConfigTopic("house/pi \"x\"", rom),
                 std::string("homeassistant/sensor/house_pi__x_/28-0000075a3c21/config"));
    }

    void displayPrecisionAndPage_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("decimals");
        QTest::newRow("9 bits, 0.5 °C") << 9 << 1;
        QTest::newRow("10 bits, 0.25 °C") << 10 << 2;
        QTest::newRow("11 bits, 0.125 °C") << 11 << 2;
        QTest::newRow("12 bits, 0.0625 °C") << 12 << 2;
    }
    void displayPrecisionAndPage()
    {
        QFETCH(int, bits);
        QFETCH(int, decimals);
        QCOMPARE(displayPrecision(bits), decimals);
        const std::string json = discoveryMessages(DiscoverySettings{"p", "h", {}, ""},
                                                   romOf("8300.0007.5A3C.2128"), "n", bits)[0]
                                     .payload;
        QCOMPARE(
            QJsonDocument::fromJson(QByteArray::fromStdString(json))["suggested_display_precision"]
                .toInt(),
            decimals);
    }

    // The page's link where a browser on another machine can reach it.
    void pageLink_data()
    {
        QTest::addColumn<QString>("httpHost");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("no --http") << "127.0.0.1" << 0 << "";
        QTest::newRow("loopback, the default") << "127.0.0.1" << 9264 << "";
        QTest::newRow("loopback by name") << "localhost" << 9264 << "";
        QTest::newRow("IPv6 loopback") << "::1" << 9264 << "";
        QTest::newRow("every interface") << "0.0.0.0" << 9264 << "http://pi.lan:9264/";
        QTest::newRow("every interface, IPv6") << "::" << 80 << "http://pi.lan:80/";
        QTest::newRow("one address") << "192.168.1.20" << 9264 << "http://192.168.1.20:9264/";
        QTest::newRow("one IPv6 address") << "fd00::20" << 9264 << "http://[fd00::20]:9264/";
    }
    void pageLink()
    {
        QFETCH(QString, httpHost);
        QFETCH(int, port);
        QFETCH(QString, url);
        QCOMPARE(QString::fromStdString(pageUrlFor(httpHost.toStdString(), port, "pi.lan")), url);
    }
};

QTEST_GUILESS_MAIN(TestLogLines)
#include "tst_log_lines.moc"
