// qvr264-log publishing to a real Mosquitto broker that each test starts on
// a free loopback port: every reading arrives, also across a restart of the
// broker in the middle of a run, and a broker that is not there is said.
#include <memory>

#include <QDir>

#include "tests/log/log_process.h"
#include "tests/support/checked.h"

using namespace logtest;

namespace {

// A broker of the test's own, a subscriber to everything on it, and a
// folder for the log.
struct Listened {
    Broker broker;
    std::unique_ptr<Subscriber> sub;
    QTemporaryDir dir;
    const QString log = dir.filePath("log.jsonl");

    bool start()
    {
        if (!broker.start())
            return false;
        sub = std::make_unique<Subscriber>(broker.port, "subscriber");
        return sub->waitSubscribed();
    }
};

// JSON lines are the payloads as published, so the log file lists what
// the subscriber must have got.
QStringList logArgs(const Broker &broker, const QString &file)
{
    return {"--adapter-type", "99",
            "--port",         "99",
            "--format",       "jsonl",
            "--output",       file,
            "--mqtt",         QString("127.0.0.1:%1").arg(broker.port),
            "--topic",        "test/qvr264"};
}

// A template rendered as Home Assistant renders it for a message: Jinja2,
// with value_json the payload's JSON. Empty when python3-jinja2 is missing.
QString rendered(const QString &jinjaTemplate, const QString &payload)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c",
             "import sys, json, jinja2\n"
             "t = jinja2.Environment().from_string(sys.argv[1])\n"
             "sys.stdout.write(t.render(value=sys.argv[2], value_json=json.loads(sys.argv[2])))\n",
             jinjaTemplate, payload});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool canRender()
{
    return rendered("{{ value_json.a }}", "{\"a\":1}") == "1";
}

QStringList missingFrom(const QStringList &expected, const QStringList &got)
{
    QStringList missing;
    for (const QString &e : expected)
        if (!got.contains(e))
            missing << e;
    return missing;
}

// Every line of the log file arrives as a state payload within `ms`; the
// ones that did not are named, with what the logger said when given.
void checkEveryLineArrives(const QStringList &lines, Subscriber &sub, int ms,
                           const QString &loggerSaid = {})
{
    const bool arrived =
        waitUntil([&] { return missingFrom(lines, sub.payloads("/state")).isEmpty(); }, ms);
    const QStringList missing = missingFrom(lines, sub.payloads("/state"));
    const QString said = loggerSaid.isEmpty() ? QString() : "\nlogger said:\n" + loggerSaid;
    QVERIFY2(arrived,
             qPrintable(QString("%1 of %2 missing:\n%3%4")
                            .arg(QString::number(missing.size()), QString::number(lines.size()),
                                 missing.join('\n'), said)));
}

// For the runs whose readings no broker ever takes: the logger's wait for
// the broker at the end is cut from its ten seconds to a moment, which
// still shows what it says when time runs out.
struct ShortFlushAtEnd {
    ShortFlushAtEnd() { qputenv("QVR264_LOG_MQTT_FLUSH_MS", "200"); }
    ~ShortFlushAtEnd() { qunsetenv("QVR264_LOG_MQTT_FLUSH_MS"); }
};

}  // namespace

class TestLogMqtt : public QObject {
    Q_OBJECT

    QTemporaryDir state_;
    QString recordFile() const { return state_.filePath("qvr264/ha-discovery-99-99.topics"); }
    // The discovery node: this host's name, made safe for a topic level.
    static QString node()
    {
        QString n = "qvr264_";
        for (QChar c : QSysInfo::machineHostName())
            n += (c.isLetterOrNumber() && c.unicode() < 128) || c == '_' || c == '-' ? c : '_';
        return n;
    }

private slots:
    void initTestCase()
    {
        if (Broker::program().isEmpty())
            QSKIP("mosquitto is missing: install the Debian package mosquitto");
        // The loggers keep their records here, never in the home of whoever runs the tests.
        QVERIFY(state_.isValid());
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        qunsetenv("STATE_DIRECTORY");
    }
    // Each test starts with no record of configs published before.
    void init() { QFile::remove(recordFile()); }

    void everyReadingArrivesRetainedWithDiscoveryAndAvailability()
    {
        Listened l;
        QVERIFY(l.start());
        Broker &broker = l.broker;
        Subscriber &sub = *l.sub;
        const QString file = l.log;
        const Outcome o = runLog(logArgs(broker, file) << "--count"
                                                       << "3"
                                                       << "--interval"
                                                       << "0.75"
                                                       << "--ha-discovery");
        QCOMPARE(o.exitCode, 0);
        const QStringList lines = fileLines(file);
        QCOMPARE(lines.size(), 6);
        CHECKED(checkEveryLineArrives(lines, sub, 10000));
        QVERIFY(waitUntil([&] { return sub.payloads("/availability").contains("offline"); }, 5000));
        QCOMPARE(sub.payloads("/availability").first(), QString("online"));
        QStringList configs;
        for (const Message &m : sub.messages())
            if (m.topic.startsWith("homeassistant/sensor/" + node() + "/"))
                configs << m.topic;
        configs.removeDuplicates();
        configs.sort();
        QStringList expected;
        for (const char *chip : {"10-000802a1b7e4", "28-0000075a3c21"})
            for (const char *entity : {"", "_crc_failures", "_power", "_status"})
                expected << "homeassistant/sensor/" + node() + "/" + chip + entity + "/config";
        QCOMPARE(configs, expected);

        // A client arriving later finds the last reading of each chip retained.
        Subscriber late(broker.port, "late subscriber");
        QVERIFY(late.waitSubscribed());
        QVERIFY(waitUntil([&] { return late.payloads("/state").size() == 2; }, 5000));
        for (const Message &m : late.messages())
            QVERIFY(m.retained);
        QVERIFY(lines.mid(4).contains(late.payloads("/state").first()));
    }

    // Each chip's configs as Home Assistant reads them, key by key: the
    // temperature named by its device, °C whatever the lines use, two
    // decimals, expiry after about three cycles, available while the logger
    // runs and the chip's last reading was good; the status, CRC failures and
    // power as diagnostics; one identity from the host and the chip; every
    // key one Home Assistant's MQTT sensor documents, and no maker's name.
    // The templates rendered against what was published.
    void homeAssistantReadsEachChipsConfig()
    {
        Listened l;
        QVERIFY(l.start());
        Broker &broker = l.broker;
        Subscriber &sub = *l.sub;
        const QString file = l.log;
        // The second chip is not on the network: its lines say "missing". It has a name.
        QFile names(l.dir.filePath("names"));
        QVERIFY(names.open(QIODevice::WriteOnly));
        names.write("28-00000a1b2c3d Attic\n");
        names.close();
        // The page served on every interface: the device links to it by the host's name.
        const int httpPort = freeLoopbackPort();
        const QString pageUrl =
            QString("http://%1:%2/").arg(QSysInfo::machineHostName()).arg(httpPort);
        const Outcome o =
            runLog(logArgs(broker, file) << "--count"
                                         << "2"
                                         << "--interval"
                                         << "2"
                                         << "--ha-discovery"
                                         << "--fahrenheit"
                                         << "--http"
                                         << "0.0.0.0:" + QString::number(httpPort) << "--ids"
                                         << "8300.0007.5A3C.2128,A600.000A.1B2C.3D28"
                                         << "--names" << names.fileName());
        QCOMPARE(o.exitCode, 0);
        QVERIFY(fileLines(file).first().contains("\"fahrenheit\":"));
        const QString prefix = "homeassistant/sensor/" + node() + "/";
        QVERIFY(
            waitUntil([&] { return sub.payloads("/availability").contains("offline"); }, 10000));
        QMap<QString, QJsonObject> configs;
        for (const Message &m : sub.messages())
            if (m.topic.startsWith(prefix) && m.topic.endsWith("/config"))
                configs[m.topic.mid(prefix.size()).chopped(7)] =
                    QJsonDocument::fromJson(m.payload.toUtf8()).object();
        QCOMPARE(configs.keys(), (QStringList{"28-0000075a3c21", "28-0000075a3c21_crc_failures",
                                              "28-0000075a3c21_power", "28-0000075a3c21_status",
                                              "28-00000a1b2c3d", "28-00000a1b2c3d_crc_failures",
                                              "28-00000a1b2c3d_power", "28-00000a1b2c3d_status"}));
        // Beside each temperature, its alarm: a problem on the same device.
        const QString alarmPrefix = "homeassistant/binary_sensor/" + node() + "/";
        QMap<QString, QJsonObject> alarms;
        for (const Message &m : sub.messages())
            if (m.topic.startsWith(alarmPrefix) && m.topic.endsWith("/config"))
                alarms[m.topic.mid(alarmPrefix.size()).chopped(7)] =
                    QJsonDocument::fromJson(m.payload.toUtf8()).object();
        QCOMPARE(alarms.keys(), (QStringList{"28-0000075a3c21", "28-00000a1b2c3d"}));
        QCOMPARE(configs["28-00000a1b2c3d"]["device"].toObject()["name"].toString(),
                 QString("Attic"));

        const QString state = "test/qvr264/28-0000075a3c21/state";
        const QString diagnostics = "test/qvr264/28-0000075a3c21/diagnostics";
        const QString id = node() + "_28-0000075a3c21";
        const QString okTemplate = "{{ 'online' if value_json.status == 'ok' else 'offline' }}";
        const QString common = QString(R"(
            "device": {"identifiers": ["%1"], "name": "DS18B20 8300.0007.5A3C.2128",
                       "model": "DS18B20", "serial_number": "8300.0007.5A3C.2128",
                       "configuration_url": "%2"},
            "origin": {"name": "qvr264-log", "sw_version": "%3"})")
                                   .arg(id, pageUrl, QVR264_VERSION);
        const QString loggerOnline = R"([{"topic": "test/qvr264/availability"}])";
        const QMap<QString, QString> expected{
            {"28-0000075a3c21", QString(R"({
            "name": null,
            "unique_id": "%1",
            "state_topic": "%2",
            "json_attributes_topic": "%2",
            "value_template": "{{ value_json.celsius }}",
            "unit_of_measurement": "°C",
            "device_class": "temperature",
            "state_class": "measurement",
            "suggested_display_precision": 2,
            "expire_after": 6,
            "availability": [{"topic": "test/qvr264/availability"},
                             {"topic": "%2", "value_template": "%3"}],
            "availability_mode": "all",)")
                                    .arg(id, state, okTemplate)},
            {"28-0000075a3c21_status", QString(R"({
            "name": "Status",
            "unique_id": "%1_status",
            "state_topic": "%2",
            "value_template": "{{ value_json.status }}",
            "device_class": "enum",
            "options": ["ok", "crc", "missing", "power-on", "fault", "short"],
            "entity_category": "diagnostic",
            "expire_after": 6,
            "availability": %3,)")
                                           .arg(id, state, loggerOnline)},
            {"28-0000075a3c21_crc_failures", QString(R"({
            "name": "CRC failures",
            "unique_id": "%1_crc_failures",
            "state_topic": "%2",
            "value_template": "{{ value_json.crc_failures }}",
            "state_class": "total_increasing",
            "entity_category": "diagnostic",
            "availability": %3,)")
                                                 .arg(id, diagnostics, loggerOnline)},
            {"28-0000075a3c21_power", QString(R"({
            "name": "Power supply",
            "unique_id": "%1_power",
            "state_topic": "%2",
            "value_template": "{{ value_json.power }}",
            "device_class": "enum",
            "options": ["external", "parasite"],
            "entity_category": "diagnostic",
            "availability": %3,)")
                                          .arg(id, diagnostics, loggerOnline)},
        };
        // Home Assistant's MQTT sensor keys, and those of its device and origin maps.
        const QSet<QString> sensorKeys{"availability",
                                       "availability_mode",
                                       "availability_template",
                                       "availability_topic",
                                       "default_entity_id",
                                       "device",
                                       "device_class",
                                       "enabled_by_default",
                                       "encoding",
                                       "entity_category",
                                       "entity_picture",
                                       "expire_after",
                                       "force_update",
                                       "icon",
                                       "json_attributes_template",
                                       "json_attributes_topic",
                                       "last_reset_value_template",
                                       "name",
                                       "object_id",
                                       "options",
                                       "origin",
                                       "payload_available",
                                       "payload_not_available",
                                       "platform",
                                       "qos",
                                       "state_class",
                                       "state_topic",
                                       "suggested_display_precision",
                                       "unique_id",
                                       "unit_of_measurement",
                                       "value_template"};
        const QSet<QString> deviceKeys{"configuration_url", "connections",  "hw_version",
                                       "identifiers",       "manufacturer", "model",
                                       "model_id",          "name",         "serial_number",
                                       "suggested_area",    "sw_version",   "via_device"};
        const QSet<QString> originKeys{"name", "sw_version", "support_url"};
        for (auto e = expected.begin(); e != expected.end(); ++e) {
            const QJsonObject want =
                QJsonDocument::fromJson((e.value() + common + "}").toUtf8()).object();
            QVERIFY2(!want.isEmpty(), qPrintable(e.key()));
            const QJsonObject got = configs[e.key()];
            QStringList keys = got.keys() + want.keys();
            keys.removeDuplicates();
            for (const QString &key : keys)
                QVERIFY2(got[key] == want[key],
                         qPrintable(e.key() + " " + key + ": "
                                    + QJsonDocument(QJsonObject{{key, got[key]}})
                                          .toJson(QJsonDocument::Compact)));
            for (const QString &key : got.keys())
                QVERIFY2(sensorKeys.contains(key), qPrintable(key));
            for (const QString &key : got["device"].toObject().keys())
                QVERIFY2(deviceKeys.contains(key), qPrintable(key));
            for (const QString &key : got["origin"].toObject().keys())
                QVERIFY2(originKeys.contains(key), qPrintable(key));
            // Home Assistant refuses an enum with a unit or a state class, and options without one.
            if (got["device_class"] == "enum")
                QVERIFY(!got.contains("unit_of_measurement") && !got.contains("state_class"));
            else
                QVERIFY(!got.contains("options"));
            // The same device, and the same identity, for every entity of the chip.
            QCOMPARE(got["device"]["identifiers"].toArray(), QJsonArray{id});
            QVERIFY(got["unique_id"].toString().startsWith(id));
            const QString all = QJsonDocument(got).toJson();
            for (const char *maker : {"manufacturer", "Maxim", "Dallas", "Analog"})
                QVERIFY2(!all.contains(maker, Qt::CaseInsensitive), maker);
        }

        if (!canRender())
            QSKIP("python3-jinja2 is missing: it renders the templates as Home Assistant does");
        auto last = [&](const QString &chip, const char *what) {
            const QStringList p = sub.payloads("qvr264/" + chip + "/" + what);
            return p.isEmpty() ? QString() : p.last();
        };
        const QJsonObject got = configs["28-0000075a3c21"];
        const QString good = last("28-0000075a3c21", "state");
        const QString missing = last("28-00000a1b2c3d", "state");
        bool number = false;
        const double value = rendered(got["value_template"].toString(), good).toDouble(&number);
        QVERIFY2(number && value == QJsonDocument::fromJson(good.toUtf8())["celsius"].toDouble(),
                 qPrintable(good));
        QCOMPARE(rendered(okTemplate, good), QString("online"));
        QCOMPARE(rendered(okTemplate, missing), QString("offline"));
        QCOMPARE(rendered(got["value_template"].toString(), missing),
                 QString("None"));  // HA's unknown
        const QString status = configs["28-0000075a3c21_status"]["value_template"].toString();
        QCOMPARE(rendered(status, good), QString("ok"));
        QCOMPARE(rendered(status, missing), QString("missing"));
        const QString crc = configs["28-0000075a3c21_crc_failures"]["value_template"].toString();
        const QString power = configs["28-0000075a3c21_power"]["value_template"].toString();
        QCOMPARE(rendered(crc, last("28-0000075a3c21", "diagnostics")), QString("0"));
        QVERIFY2(QStringList({"external", "parasite"})
                     .contains(rendered(power, last("28-0000075a3c21", "diagnostics"))),
                 qPrintable(last("28-0000075a3c21", "diagnostics")));
        QCOMPARE(rendered(power, last("28-00000a1b2c3d", "diagnostics")), QString("None"));

        // The demo chip holds the factory thresholds, 70:75 °C: in alarm at room temperature.
        const QJsonObject alarm = alarms["28-0000075a3c21"];
        QCOMPARE(alarm["device_class"].toString(), QString("problem"));
        QCOMPARE(alarm["device"], got["device"]);
        QCOMPARE(alarm["availability"], got["availability"]);
        QCOMPARE(alarm["state_topic"].toString(), state);
        QCOMPARE(alarm["unique_id"].toString(), node() + "_28-0000075a3c21_alarm");
        QCOMPARE(QJsonDocument::fromJson(good.toUtf8())["alarm"].toBool(), true);
        QCOMPARE(rendered(alarm["value_template"].toString(), good), QString("ON"));
        QCOMPARE(rendered(alarm["value_template"].toString(), missing), QString("None"));
        QString inside = good;
        inside.replace("\"alarm\":true", "\"alarm\":false");
        QCOMPARE(rendered(alarm["value_template"].toString(), inside), QString("OFF"));
        const QJsonObject thresholds =
            QJsonDocument::fromJson(
                rendered(alarm["json_attributes_template"].toString(), good).toUtf8())
                .object();
        QCOMPARE(thresholds, (QJsonObject{{"alarm_low", 70}, {"alarm_high", 75}}));
    }

    // Two runs with another topic prefix: the same configs (topics, unique
    // IDs, devices) with the new state topics; those of a chip the second
    // run no longer reads are cleared, and so is the config the version
    // before this one left under the prefix. A client arriving afterwards
    // finds only the chip that is there.
    void oneIdentityAcrossTopicsAndRestarts()
    {
        Listened l;
        QVERIFY(l.start());
        Subscriber &sub = *l.sub;
        const QString legacy = "homeassistant/sensor/test_qvr264/28-0000075a3c21/config";
        QVERIFY(sub.publish(legacy, "{\"unique_id\":\"test_qvr264_28-0000075a3c21\"}", true));
        const QString chips = "8300.0007.5A3C.2128,A600.000A.1B2C.3D28";
        auto run = [&](const QString &topic, const QString &ids) {
            QStringList args = logArgs(l.broker, l.log);
            args[args.indexOf("--topic") + 1] = topic;
            return runLog(args << "--count"
                               << "1"
                               << "--ha-discovery"
                               << "--ids" << ids)
                .exitCode;
        };
        auto configsOf = [&](Subscriber &s) {
            QMap<QString, QString> got;  // the last payload of each config topic
            for (const Message &m : s.messages())
                if (m.topic.endsWith("/config"))
                    got[m.topic] = m.payload;
            return got;
        };
        QCOMPARE(run("test/qvr264", chips), 0);
        QVERIFY(waitUntil([&] { return configsOf(sub).value(legacy, "x").isEmpty(); }, 10000));
        const QStringList first = fileLines(recordFile());
        QCOMPARE(first.size(), 10);  // five entities a chip

        QCOMPARE(run("elsewhere/qvr264", "8300.0007.5A3C.2128"), 0);
        const QString gone = "homeassistant/sensor/" + node() + "/28-00000a1b2c3d";
        QVERIFY(waitUntil(
            [&] {
                const QMap<QString, QString> c = configsOf(sub);
                for (const char *e : {"", "_status", "_crc_failures", "_power"})
                    if (!c.contains(gone + e + "/config") || !c[gone + e + "/config"].isEmpty())
                        return false;
                return true;
            },
            10000));
        QCOMPARE(fileLines(recordFile()).size(), 5);

        Subscriber late(l.broker.port, "late subscriber");
        QVERIFY(late.waitSubscribed());
        QMap<QString, QString> retained;
        QVERIFY(waitUntil([&] { return (retained = configsOf(late)).size() == 5; }, 10000));
        QTest::qWait(500);  // nothing else retained comes
        retained = configsOf(late);
        QCOMPARE(retained.size(), 5);
        for (auto c = retained.begin(); c != retained.end(); ++c) {
            QVERIFY2(first.contains(c.key()), qPrintable(c.key()));  // the same topic as before
            const QJsonObject config = QJsonDocument::fromJson(c.value().toUtf8()).object();
            QVERIFY(config["unique_id"].toString().startsWith(node() + "_28-0000075a3c21"));
            QVERIFY(config["state_topic"].toString().startsWith("elsewhere/qvr264/"));
        }
    }

    // The broker goes away for a few cycles and comes back on the same
    // port: what was read meanwhile waited in the queue and arrives.
    void aBrokerRestartLosesNothing()
    {
        Listened l;
        QVERIFY(l.start());
        Broker &broker = l.broker;
        Subscriber &sub = *l.sub;
        const QString file = l.log;
        Child logger;
        logger.start(QVR264_LOG_PATH, logArgs(broker, file) << "--interval"
                                                            << "0.75");
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= 4; }, 10000));
        broker.stop();
        const int whileAway = int(fileLines(file).size());
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= whileAway + 6; }, 15000));
        QVERIFY(broker.start());
        const int afterReturn = int(fileLines(file).size());
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= afterReturn + 4; }, 15000));
        logger.terminate();
        QVERIFY(logger.waitForFinished(15000));
        QCOMPARE(logger.exitCode(), 0);
        const QString err = QString::fromUtf8(logger.readAllStandardError());
        // Said once each way: no "cannot connect" while it is away.
        QVERIFY2(err.count("lost the MQTT broker") == 1, qPrintable(err));
        QVERIFY2(!err.contains("cannot connect"), qPrintable(err));
        QVERIFY2(
            err.count(QString("connected to the MQTT broker 127.0.0.1:%1 again").arg(broker.port))
                == 1,
            qPrintable(err));

        const QStringList lines = fileLines(file);
        checkEveryLineArrives(lines, sub, 20000, err);
    }

    // Nobody listens on the port: the reason is said once, the full queue
    // once when it begins to drop, each lost reading is counted at the end,
    // and a run of a set number of cycles fails.
    void aBrokerThatIsNotThereIsSaid_data()
    {
        QTest::addColumn<QStringList>("cycles");
        QTest::newRow("once") << QStringList{"--once"};
        QTest::newRow("count") << QStringList{"--count", "4", "--interval", "0.75"};
    }
    void aBrokerThatIsNotThereIsSaid()
    {
        QFETCH(QStringList, cycles);
        const int port = freeLoopbackPort();
        QTemporaryDir dir;
        ShortFlushAtEnd shortFlush;
        const Outcome o = runLog(QStringList{"--port", "99", "--adapter-type", "99", "--output",
                                             dir.filePath("log.csv"), "--queue", "1", "--mqtt",
                                             QString("127.0.0.1:%1").arg(port)}
                                 + cycles);
        QCOMPARE(o.exitCode, 1);
        const int lines = cycles.contains("--once") ? 2 : 8;             // two chips a cycle
        QCOMPARE(fileLines(dir.filePath("log.csv")).size(), 1 + lines);  // the file has them all
        auto saidOnce = [&](const QString &sentence) {
            QVERIFY2(o.err.count(sentence) == 1, qPrintable(sentence + " in:\n" + o.err));
        };
        saidOnce(
            QString("cannot connect to the MQTT broker 127.0.0.1:%1: Connection refused").arg(port));
        saidOnce(
            "the MQTT queue is full (1 reading): the oldest are dropped until the broker takes "
            "them");
        saidOnce("1 reading was not published: the broker");
        saidOnce(
            QString("%1 not published: dropped from the full queue")
                .arg(lines == 2 ? "1 reading was" : QString("%1 readings were").arg(lines - 1)));
    }

    // A broker that comes up late: the full queue is said when it begins
    // to drop and once more, with the count, when the broker has taken
    // what was kept; the newest readings are the ones that arrive.
    void aFullQueueIsSaidWhenItBeginsAndEnds()
    {
        Broker broker;
        QTemporaryDir dir;
        const QString file = dir.filePath("log.jsonl");
        Child logger;
        logger.start(QVR264_LOG_PATH, logArgs(broker, file) << "--interval"
                                                            << "0.75"
                                                            << "--queue"
                                                            << "2");
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= 8; }, 15000));
        QVERIFY(broker.start());
        Subscriber sub(broker.port, "subscriber");
        QVERIFY(sub.waitSubscribed());
        QVERIFY(waitUntil([&] { return sub.payloads("/state").size() >= 4; }, 20000));
        logger.terminate();
        QVERIFY(logger.waitForFinished(15000));
        const QString err = QString::fromUtf8(logger.readAllStandardError());
        QCOMPARE(err.count("the MQTT queue is full (2 readings): the oldest are dropped"), 1);
        const QRegularExpression room(
            "the MQTT queue has room again; (\\d+) readings were dropped meanwhile\n");
        const QRegularExpressionMatch said = room.match(err);
        QVERIFY2(said.hasMatch() && err.count("has room again") == 1, qPrintable(err));
        QVERIFY2(said.captured(1).toInt() >= 6, qPrintable(err));  // 8 lines or more, 2 kept
        QCOMPARE(logger.exitCode(), 0);  // stopped, not counted: no failure
        QVERIFY2(err.contains(QString("%1 readings were not published: dropped from the full queue")
                                  .arg(said.captured(1))),
                 qPrintable(err));
    }

    void badBrokerOptionsStopTheStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("port") << QStringList{"--mqtt", "127.0.0.1:99999"}
                              << "--mqtt 127.0.0.1:99999: is no broker address";
        QTest::newRow("topic")
            << QStringList{"--mqtt", "127.0.0.1", "--topic", "$SYS/t"}
            << "--topic: the prefix starts with $, which brokers keep for their own topics";
        QTest::newRow("password file")
            << QStringList{"--mqtt", "127.0.0.1", "--mqtt-auth", "/nonexistent/auth"}
            << "--mqtt-auth: cannot read /nonexistent/auth: No such file or directory";
    }
    void badBrokerOptionsStopTheStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const Outcome bad =
            runLog(QStringList{"--once", "--adapter-type", "99", "--port", "99"} + args);
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains(said), qPrintable(bad.err));
        QVERIFY2(bad.out.isEmpty(), qPrintable(bad.out));  // nothing read before
    }

    // A broker that wants TLS and a password: the logger gets in with the
    // CA file and the password file, a wrong password is said as the
    // broker's refusal, and a password file every user can read is refused
    // before anything is sent.
    void tlsAndAPasswordFromAFile()
    {
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            QSKIP("openssl is missing: it makes the test's certificates");
        Broker broker;
        const QDir d(broker.dir.path());
        auto sh = [&](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(d.path());
            p.start(args[0], args.mid(1));
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        QFile ext(d.filePath("ext"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        QVERIFY(sh({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                    "-out", "ca.crt", "-days", "2", "-subj", "/CN=qvr264 test CA"}));
        QVERIFY(sh({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
                    "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
        QVERIFY(
            sh({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "ext"}));
        QVERIFY(
            sh({"mosquitto_passwd", "-b", "-c", d.filePath("passwd"), "cellar", "s3cret pass"}));
        broker.extraConfig = QString("cafile %1\ncertfile %2\nkeyfile %3\npassword_file %4\n")
                                 .arg(d.filePath("ca.crt"), d.filePath("server.crt"),
                                      d.filePath("server.key"), d.filePath("passwd"));
        broker.anonymous = false;
        QVERIFY(broker.start());
        auto authFile = [&](const QString &name, const QByteArray &text, QFile::Permissions perms) {
            QFile f(d.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            f.close();
            f.setPermissions(perms);
            return f.fileName();
        };
        const auto privateFile = QFile::ReadOwner | QFile::WriteOwner;
        const QString good = authFile("auth", "cellar\ns3cret pass\n", privateFile);
        const QString wrong = authFile("wrong", "cellar\nguess\n", privateFile);
        const QString open =
            authFile("open", "cellar\ns3cret pass\n", privateFile | QFile::ReadOther);
        const QStringList base{"--adapter-type",
                               "99",
                               "--port",
                               "99",
                               "--once",
                               "--output",
                               d.filePath("log.csv"),
                               "--mqtt",
                               QString("127.0.0.1:%1").arg(broker.port),
                               "--mqtt-ca",
                               d.filePath("ca.crt")};

        Outcome o = runLog(QStringList(base) << "--mqtt-auth" << good);
        QVERIFY2(o.exitCode == 0 && o.err.contains("connected to the MQTT broker"),
                 qPrintable(o.err));

        {
            ShortFlushAtEnd shortFlush;
            o = runLog(QStringList(base) << "--mqtt-auth" << wrong);
        }
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains("refused the connection: Connection Refused: not authorised"),
                 qPrintable(o.err));

        o = runLog(QStringList(base) << "--mqtt-auth" << open);
        QCOMPARE(o.exitCode, 2);
        QVERIFY2(o.err.contains("can be read or changed by users other than its owner"),
                 qPrintable(o.err));
    }
};

QTEST_GUILESS_MAIN(TestLogMqtt)
#include "tst_log_mqtt.moc"
