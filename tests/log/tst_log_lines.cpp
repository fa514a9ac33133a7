// The logger's pure parts: temperatures at each resolution in both scales,
// the three line formats, times, chip names, the options and the queue.
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#include "tools/log/chip_names.h"
#include "tools/log/line_format.h"
#include "tools/log/log_options.h"
#include "tools/log/mqtt_topics.h"
#include "tools/log/publish_queue.h"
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
        QTest::newRow("csv ok") << csv << ok << false
                                << "2025-12-20T08:12:46.123Z,8300.0007.5A3C.2128,28-0000075a3c21,25.0625,ok\n";
        QTest::newRow("csv crc: no temperature")
            << csv << ReadingStatus::Crc << false
            << "2025-12-20T08:12:46.123Z,8300.0007.5A3C.2128,28-0000075a3c21,,crc\n";
        QTest::newRow("tsv missing") << tsv << ReadingStatus::Missing << false
                                     << "2025-12-20T08:12:46.123Z\t8300.0007.5A3C.2128\t28-0000075a3c21\t\tmissing\n";
        QTest::newRow("jsonl ok F") << json << ok << true
                                    << "{\"time\":\"2025-12-20T08:12:46.123Z\",\"chip\":\"8300.0007.5A3C.2128\","
                                       "\"kernel_name\":\"28-0000075a3c21\",\"fahrenheit\":77.1125,\"status\":\"ok\"}\n";
        QTest::newRow("jsonl power-on: null")
            << json << ReadingStatus::PowerOn << false
            << "{\"time\":\"2025-12-20T08:12:46.123Z\",\"chip\":\"8300.0007.5A3C.2128\","
               "\"kernel_name\":\"28-0000075a3c21\",\"celsius\":null,\"status\":\"power-on\"}\n";
    }
    void lines()
    {
        QFETCH(LineFormat, format);
        QFETCH(ReadingStatus, status);
        QFETCH(bool, fahrenheit);
        QFETCH(QString, line);
        const Reading r = reading(status, 401);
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
        QTest::newRow("csv") << csv << "Cellar" << ",25.0625,ok,Cellar\n";
        QTest::newRow("csv, comma and quotes") << csv << "Boiler, \"return\"" << ",ok,\"Boiler, \"\"return\"\"\"\n";
        QTest::newRow("csv, no name") << csv << "" << ",25.0625,ok,\n";
        QTest::newRow("tsv") << tsv << "Cellar, north" << "\tok\tCellar, north\n";
        QTest::newRow("jsonl, quote and backslash") << json << "a\"b\\c Büro" << ",\"status\":\"ok\",\"name\":\"a\\\"b\\\\c Büro\"}\n";
        QTest::newRow("jsonl, no name") << json << "" << ",\"status\":\"ok\",\"name\":null}\n";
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
            QCOMPARE(faultLine, std::string("2025-12-20T08:12:46.123Z,,,,fault,\n"));
        QCOMPARE(headerLine(LineFormat::Csv, false, true), std::string("time,chip,kernel_name,celsius,status,name\n"));
    }

    void headersAndChiplessFaultLines()
    {
        QCOMPARE(headerLine(LineFormat::Csv, false), std::string("time,chip,kernel_name,celsius,status\n"));
        QCOMPARE(headerLine(LineFormat::Tsv, true), std::string("time\tchip\tkernel_name\tfahrenheit\tstatus\n"));
        QCOMPARE(headerLine(LineFormat::Jsonl, false), std::string());
        Reading fault = reading(ReadingStatus::Fault);
        fault.rom = {};
        QCOMPARE(readingLine(LineFormat::Csv, fault, false), std::string("2025-12-20T08:12:46.123Z,,,,fault\n"));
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
        QTest::newRow("two, with and without dots") << "8300.0007.5A3C.2128,0F000802A1B7E410" << 2 << "";
        QTest::newRow("kernel, OWFS and digitemp forms")
            << "28-0000075a3c21,10.E4B7A1020800.0F,283D2C1B0A0000A6,28.213C5A070000" << 3 << "";
        QTest::newRow("a typo in the CRC") << "9300.0007.5A3C.2128" << 0 << "not the CRC";
        QTest::newRow("no thermometer") << "E100.0000.0A1B.2C01" << 0 << "family 01, no thermometer";
        QTest::newRow("too short") << "8300.0007.5A3C.21" << 0 << "is no chip ID";
        QTest::newRow("empty item") << "8300.0007.5A3C.2128," << 0 << "\"\" is no chip ID";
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
        QTest::newRow("all of them") << QStringList{"--adapter-type", "5", "--port=200", "--interval", "2.5",
                                                    "--count", "3", "--format", "jsonl", "--fahrenheit",
                                                    "--output", "/tmp/x", "--mqtt", "broker:1884",
                                                    "--topic", "house/cellar", "--ha-discovery", "--queue", "50"}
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
        QTest::newRow("wildcard topic") << QStringList{"--mqtt", "h", "--topic", "a/#"} << "wildcard";
        QTest::newRow("bad ID") << QStringList{"--ids", "xyz"} << "--ids: \"xyz\" is no chip ID";
        QTest::newRow("reversed ID") << QStringList{"--ids", "2821.3C5A.0700.0083"}
                                     << "--ids: \"2821.3C5A.0700.0083\": this is the reversed form";
        QTest::newRow("names file with a bad line") << QStringList{"--names", "@bad"}
                                                    << "--names: @bad line 2: chip 8300.0007.5A3C.2128 has no name";
        QTest::newRow("names file missing") << QStringList{"--names", "@none"}
                                            << "--names: cannot read @none: No such file";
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

    void brokerAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");  // empty: refused
        QTest::addColumn<std::optional<int>>("port");
        const std::optional<int> none;
        QTest::newRow("host") << "broker.lan" << "broker.lan" << none;
        QTest::newRow("host and port") << "10.0.0.2:1884" << "10.0.0.2" << std::optional<int>(1884);
        QTest::newRow("v6 bare") << "::1" << "::1" << none;
        QTest::newRow("v6 and port") << "[::1]:8883" << "::1" << std::optional<int>(8883);
        QTest::newRow("port 0") << "h:0" << "" << none;
        QTest::newRow("no host") << ":1883" << "" << none;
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

    void mqttMessages()
    {
        const Reading r = reading(ReadingStatus::Ok, 401);
        const MqttMessage state = stateMessage("qvr264/pi", r, false);
        QCOMPARE(state.topic, std::string("qvr264/pi/28-0000075a3c21/state"));
        QVERIFY(state.payload.find("\"celsius\":25.0625") != std::string::npos);
        QVERIFY(state.payload.back() == '}');
        const chipnames::ChipNames names{{r.rom, "Cellar"}};
        const QJsonDocument named =
            QJsonDocument::fromJson(QByteArray::fromStdString(stateMessage("qvr264/pi", r, false, &names).payload));
        QCOMPARE(named["name"].toString(), QString("Cellar"));
        const QJsonDocument device =
            QJsonDocument::fromJson(QByteArray::fromStdString(discoveryMessage("p", r.rom, false, "Cellar").payload));
        QCOMPARE(device["device"]["name"].toString(), QString("Cellar"));
        const MqttMessage config = discoveryMessage("qvr264/pi \"x\"", r.rom, true);
        QCOMPARE(config.topic, std::string("homeassistant/sensor/qvr264_pi__x_/28-0000075a3c21/config"));
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(config.payload));
        QVERIFY2(doc.isObject(), config.payload.c_str());
        QCOMPARE(doc["state_topic"].toString(), QString("qvr264/pi \"x\"/28-0000075a3c21/state"));
        QCOMPARE(doc["unit_of_measurement"].toString(), QString("°F"));
        QCOMPARE(doc["availability_topic"].toString(), QString("qvr264/pi \"x\"/availability"));
        QCOMPARE(doc["device_class"].toString(), QString("temperature"));
        QCOMPARE(doc["device"]["name"].toString(), QString("DS18B20 8300.0007.5A3C.2128"));  // no name given
    }
};

QTEST_GUILESS_MAIN(TestLogLines)
#include "tst_log_lines.moc"
