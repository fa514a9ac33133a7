// qvr264-log publishing to a real Mosquitto broker that each test starts on
// a free loopback port: every reading arrives, also across a restart of the
// broker in the middle of a run, and a broker that is not there is said.
#include <QDir>

#include "tests/log/log_process.h"

using namespace logtest;

namespace {

// JSON lines are the payloads as published, so the log file lists what
// the subscriber must have got.
QStringList logArgs(const Broker &broker, const QString &file)
{
    return {"--adapter-type", "99", "--port", "99", "--format", "jsonl", "--output", file,
            "--mqtt", QString("127.0.0.1:%1").arg(broker.port), "--topic", "test/qvr264"};
}

QStringList missingFrom(const QStringList &expected, const QStringList &got)
{
    QStringList missing;
    for (const QString &e : expected)
        if (!got.contains(e))
            missing << e;
    return missing;
}

}  // namespace

class TestLogMqtt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (Broker::program().isEmpty())
            QSKIP("mosquitto is missing: install the Debian package mosquitto");
    }

    void everyReadingArrivesRetainedWithDiscoveryAndAvailability()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub(broker.port, "subscriber");
        QVERIFY(sub.waitSubscribed());
        QTemporaryDir dir;
        const QString file = dir.filePath("log.jsonl");
        const Outcome o = runLog(logArgs(broker, file) << "--count" << "3" << "--interval" << "0.3"
                                                       << "--ha-discovery");
        QCOMPARE(o.exitCode, 0);
        const QStringList lines = fileLines(file);
        QCOMPARE(lines.size(), 6);
        QVERIFY2(waitUntil([&] { return missingFrom(lines, sub.payloads("/state")).isEmpty(); }, 10000),
                 qPrintable(missingFrom(lines, sub.payloads("/state")).join('\n')));
        QVERIFY(waitUntil([&] { return sub.payloads("/availability").contains("offline"); }, 5000));
        QCOMPARE(sub.payloads("/availability").first(), QString("online"));
        QStringList configs;
        for (const Message &m : sub.messages())
            if (m.topic.startsWith("homeassistant/sensor/test_qvr264/"))
                configs << m.topic;
        configs.removeDuplicates();
        configs.sort();
        QCOMPARE(configs, (QStringList{"homeassistant/sensor/test_qvr264/10-000802a1b7e4/config",
                                       "homeassistant/sensor/test_qvr264/28-0000075a3c21/config"}));

        // A client arriving later finds the last reading of each chip retained.
        Subscriber late(broker.port, "late subscriber");
        QVERIFY(late.waitSubscribed());
        QVERIFY(waitUntil([&] { return late.payloads("/state").size() == 2; }, 5000));
        for (const Message &m : late.messages())
            QVERIFY(m.retained);
        QVERIFY(lines.mid(4).contains(late.payloads("/state").first()));
    }

    // The broker goes away for a few cycles and comes back on the same
    // port: what was read meanwhile waited in the queue and arrives.
    void aBrokerRestartLosesNothing()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub(broker.port, "subscriber");
        QVERIFY(sub.waitSubscribed());
        QTemporaryDir dir;
        const QString file = dir.filePath("log.jsonl");
        Child logger;
        logger.start(QVR264_LOG_PATH, logArgs(broker, file) << "--interval" << "0.3");
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= 4; }, 10000));
        broker.stop();
        const int whileAway = fileLines(file).size();
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= whileAway + 6; }, 15000));
        QVERIFY(broker.start());
        const int afterReturn = fileLines(file).size();
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= afterReturn + 4; }, 15000));
        logger.terminate();
        QVERIFY(logger.waitForFinished(15000));
        QCOMPARE(logger.exitCode(), 0);
        const QString err = QString::fromUtf8(logger.readAllStandardError());
        QVERIFY2(err.contains("lost the MQTT broker"), qPrintable(err));

        const QStringList lines = fileLines(file);
        QVERIFY2(waitUntil([&] { return missingFrom(lines, sub.payloads("/state")).isEmpty(); }, 20000),
                 qPrintable(QString("%1 of %2 missing; logger said:\n%3")
                                .arg(missingFrom(lines, sub.payloads("/state")).size())
                                .arg(lines.size())
                                .arg(err)));
    }

    // Nobody listens on the port: the reason is said, the cron run fails,
    // and the queue's bound drops the oldest reading and says so.
    void aBrokerThatIsNotThereIsSaid()
    {
        const int port = freeLoopbackPort();
        QTemporaryDir dir;
        const Outcome o = runLog({"--port", "99", "--adapter-type", "99", "--once", "--output",
                                  dir.filePath("log.csv"), "--queue", "1", "--mqtt",
                                  QString("127.0.0.1:%1").arg(port)});
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QString("cannot connect to the MQTT broker 127.0.0.1:%1: Connection refused").arg(port)),
                 qPrintable(o.err));
        QVERIFY2(o.err.contains("the MQTT queue is full (1): 1 reading dropped so far, the oldest first"), qPrintable(o.err));
        QVERIFY2(o.err.contains("1 reading was not published"), qPrintable(o.err));
        QCOMPARE(fileLines(dir.filePath("log.csv")).size(), 3);  // the file has them all

        const Outcome bad = runLog({"--once", "--mqtt", "127.0.0.1:99999"});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains("--mqtt 127.0.0.1:99999: is no broker address"), qPrintable(bad.err));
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
        QVERIFY(sh({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "ext"}));
        QVERIFY(sh({"mosquitto_passwd", "-b", "-c", d.filePath("passwd"), "cellar", "s3cret pass"}));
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
        const QString open = authFile("open", "cellar\ns3cret pass\n", privateFile | QFile::ReadOther);
        const QStringList base{"--adapter-type", "99", "--port", "99", "--once", "--output",
                               d.filePath("log.csv"), "--mqtt", QString("127.0.0.1:%1").arg(broker.port),
                               "--mqtt-ca", d.filePath("ca.crt")};

        Outcome o = runLog(QStringList(base) << "--mqtt-auth" << good);
        QVERIFY2(o.exitCode == 0 && o.err.contains("connected to the MQTT broker"), qPrintable(o.err));

        o = runLog(QStringList(base) << "--mqtt-auth" << wrong);
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains("refused the connection: Connection Refused: not authorised"), qPrintable(o.err));

        o = runLog(QStringList(base) << "--mqtt-auth" << open);
        QCOMPARE(o.exitCode, 2);
        QVERIFY2(o.err.contains("can be read by every user"), qPrintable(o.err));
    }
};

QTEST_GUILESS_MAIN(TestLogMqtt)
#include "tst_log_mqtt.moc"
