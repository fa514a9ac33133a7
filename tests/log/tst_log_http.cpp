// qvr264-log --http as a user meets it: Debian's Prometheus scrapes it and
// answers a query for every chip; headless Chromium runs the page's script
// and draws it (a screenshot is left beside this test for a person to look
// at); a port already taken stops the start; requests of 1 MB, a client that
// never reads and 1,000 connections at once leave the readings going, get
// what can be answered, and are said once each; other methods and
// malformed requests get the status that says so; a thousand slow clients
// and a hundred that never read a large answer leave a polite one answered.
// All on loopback, every loop bounded.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "commands/log/http/http_board.h"
#include "commands/log/http/http_server.h"
#include "tests/log/chromium_args.h"
#include "tests/log/log_process.h"
#include "tests/support/hostile_clients.h"
#include "tests/support/http_get.h"
#include "tests/support/resident_memory.h"
#include "tmexdriver/crc/crc8.h"

using namespace logtest;
using qvr264log::HttpLimits;
using qvr264log::HttpServer;
using qvr264log::ReadingsBoard;

namespace {

QString findProgram(const char *name)
{
    return QStandardPaths::findExecutable(name, {"/usr/bin", "/usr/sbin", "/bin"});
}

// The logger on the demo network, writing to a file, serving on a free port.
struct ServingLogger {
    QTemporaryDir dir;
    Child process;
    int port = freeLoopbackPort();
    QString file = dir.filePath("log.csv");

    // The demo's DS18B20 gets a name that needs escaping in HTML, JSON and labels.
    static QString demoName() { return "Cellar \"north\" <wall> & co \\ end"; }

    bool start(const QStringList &more = {})
    {
        QFile names(dir.filePath("names"));
        if (!names.open(QIODevice::WriteOnly))
            return false;
        names.write(("28-0000075a3c21 " + demoName() + "\n").toUtf8());
        names.close();
        process.start(QVR264_LOG_PATH,
                      QStringList{"--adapter-type", "99", "--port", "99", "--interval", "0.75",
                                  "--output", file, "--names", names.fileName(), "--http",
                                  QString::number(port)}
                          + more);
        return process.waitForStarted(5000) && waitUntil([&] { return accepting(port); }, 10000)
               && waitUntil([&] { return lines() >= 3; }, 15000);
    }
    int lines() { return int(fileLines(file).size()) - 1; }
    QString err()
    {
        said += QString::fromUtf8(process.readAllStandardError());
        return said;
    }
    // The readings go on: this many more lines come (the cycle is not held up).
    bool keepsReading(int more = 6)
    {
        const int from = lines();
        return waitUntil([&] { return lines() >= from + more; }, 20000);
    }
    QString said;
};

int rawSocket(int port, int receiveBuffer = 0)
{
    return loopbackConnect(port, nullptr, receiveBuffer);
}

// Whether the server has closed its side of the client's connection `fd`:
// its socket is past ESTABLISHED in the kernel's table, or gone. A client
// that reads nothing cannot see the close itself, its window being full.
bool serverClosed(int fd, int serverPort)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return false;
    const QString server = QString("0100007F:%1").arg(serverPort, 4, 16, QChar('0')).toUpper();
    const QString client =
        QString("0100007F:%1").arg(ntohs(local.sin_port), 4, 16, QChar('0')).toUpper();
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).simplified().split(' ');
        if (f.size() > 3 && f[1] == server && f[2] == client)
            return f[3] != "01";  // 01: ESTABLISHED
    }
    return true;
}

// Sends what it can of `bytes` (the server may close early), then reads the
// answer; its status line, empty when none came within `ms`.
QString askRaw(int port, const std::string &bytes, int ms = 20000)
{
    const LoopbackReply r = httpExchange(port, bytes, ms);
    return QString::fromStdString(r.head.substr(0, r.head.find("\r\n")));
}

tmex::Rom demoRom(int n)
{
    tmex::Rom r{0x28, uint8_t(n), uint8_t(n >> 8), 0x5A, 0x07, 0, 0, 0};
    r[7] = tmex::crc8(r.data(), 7);
    return r;
}

qvr264log::Reading demoLine(int chip, int secondsAgo)
{
    qvr264log::Reading r;
    r.rom = demoRom(chip);
    r.status = qvr264log::ReadingStatus::Ok;
    r.time = std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo);
    r.temperature.sixteenths = 20 * 16 + chip;
    return r;
}

// A day of readings every 10 s for `chips` chips, as 24 h of logging leaves it.
void fillDay(qvr264log::ReadingsBoard &board, int chips)
{
    for (int s = 86400; s > 0; s -= 10) {
        for (int c = 0; c < chips; ++c)
            board.record(demoLine(c, s));
        board.cycleDone(std::chrono::milliseconds(750));
    }
}

QJsonObject getJson(int port, const std::string &path)
{
    const LoopbackReply r = httpGet(port, path);
    if (r.status != 200)
        return QJsonObject();
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

// A server of its own on a free port, serving `board`, its notes kept.
struct OwnServer {
    explicit OwnServer(const ReadingsBoard &board, HttpLimits limits = {})
        : server(
            board,
            [this](const std::string &n) {
                std::lock_guard<std::mutex> lock(mutex);
                notes << QString::fromStdString(n);
            },
            limits)
    {
    }
    bool start()
    {
        std::string why;
        return server.start("127.0.0.1", port, why);
    }
    int said(const QString &what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(notes.filter(what).size());
    }
    std::mutex mutex;
    QStringList notes;
    int port = freeLoopbackPort();
    HttpServer server;
};

}  // namespace

class TestLogHttp : public QObject {
    Q_OBJECT

private slots:
    // Prometheus scrapes every second; its query API then gives each chip's
    // temperature as the logger logged it, and `up` says the scrape parsed.
    void prometheusScrapesEveryChip()
    {
        const QString prometheus = findProgram("prometheus");
        if (prometheus.isEmpty())
            QSKIP("prometheus is not installed (scripts/install-deps.sh test installs it)");
        ServingLogger logger;
        QVERIFY(logger.start());

        QTemporaryDir dir;
        QFile conf(dir.filePath("prometheus.yml"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QString("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                           "scrape_configs:\n  - job_name: qvr264\n    static_configs:\n"
                           "      - targets: ['127.0.0.1:%1']\n")
                       .arg(logger.port)
                       .toUtf8());
        conf.close();
        const int apiPort = freeLoopbackPort();
        Child server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(dir.filePath("prometheus.log"));
        server.start(prometheus, {"--config.file=" + conf.fileName(),
                                  "--storage.tsdb.path=" + dir.filePath("data"),
                                  "--web.listen-address=127.0.0.1:" + QString::number(apiPort)});
        QVERIFY(server.waitForStarted(5000));

        auto query = [&](const char *q) {
            const QJsonObject answer = getJson(apiPort, std::string("/api/v1/query?query=") + q);
            return answer.value("data").toObject().value("result").toArray();
        };
        QJsonArray temps;
        const bool scraped = waitUntil(
            [&] { return (temps = query("qvr264_temperature_celsius")).size() == 2; }, 60000);
        if (!scraped) {
            QFile log(dir.filePath("prometheus.log"));
            log.open(QIODevice::ReadOnly);
            QFAIL(qPrintable("no temperatures in Prometheus: "
                             + QString::fromUtf8(log.readAll().right(2000))));
        }
        const QStringList logged = fileLines(logger.file);
        for (const QJsonValue &t : temps) {
            const QJsonObject metric = t["metric"].toObject();
            const QString chip = metric["chip"].toString();
            const double value = t["value"].toArray()[1].toString().toDouble();
            QCOMPARE(metric["job"].toString(), QString("qvr264"));
            QCOMPARE(metric["kernel_name"].toString().size(), 15);
            // The value is one the logger wrote for that chip.
            bool found = false;
            for (const QString &l : logged) {
                const QStringList f = l.split(',');
                found = found
                        || (f.size() >= 5 && f[1] == chip && qFuzzyCompare(f[3].toDouble(), value));
            }
            QVERIFY2(found, qPrintable(chip + " " + QString::number(value)));
            if (chip == "0F00.0802.A1B7.E410") {
                QCOMPARE(value, 22.5);
                QCOMPARE(metric["name"].toString(), QString("10-000802a1b7e4"));  // none given
            } else {
                QCOMPARE(metric["name"].toString(), ServingLogger::demoName());
            }
        }
        const QJsonArray up = query("up");
        QCOMPARE(up.size(), 1);
        QCOMPARE(up[0]["value"].toArray()[1].toString(), QString("1"));
        QCOMPARE(query("qvr264_chip_status%7Bstatus%3D%22ok%22%7D%3D%3D1").size(), 2);
        QCOMPARE(query("qvr264_parasite_power%3D%3D0").size(), 2);
        // The demo chips hold the factory thresholds 70:75 °C, so at room
        // temperature both are in alarm, as their own flags say.
        QCOMPARE(query("qvr264_alarm%3D%3D1").size(), 2);
        QCOMPARE(query("qvr264_alarm_low_celsius%3D%3D70").size(), 2);
    }

    // The page as a browser shows it once its script has fetched the
    // readings: the script's own summary, a row and a curve per chip.
    void chromiumShowsThePage()
    {
        const QString chromium = findProgram("chromium");
        if (chromium.isEmpty())
            QSKIP("chromium is not installed (scripts/install-deps.sh test installs it)");
        ServingLogger logger;
        QVERIFY(logger.start());
        QVERIFY(logger.keepsReading(4));

        const QString url = QString("http://127.0.0.1:%1/").arg(logger.port);
        auto browse = [&](const QStringList &how, QString &out) {
            QTemporaryDir profile;
            const QStringList args = headlessChromiumArgs(profile.path())
                                     << "--virtual-time-budget=8000";
            Child c;
            c.start(chromium, args + how + QStringList{url});
            if (!c.waitForFinished(90000))
                return false;
            out = QString::fromUtf8(c.readAllStandardOutput());
            return c.exitCode() == 0;
        };
        QString dom;
        QVERIFY(browse({"--dump-dom"}, dom));
        QVERIFY2(dom.contains("2 thermometers, a reading every 0.75 s"),
                 qPrintable(dom.left(3000)));
        for (const char *chip : {"0F00.0802.A1B7.E410", "8300.0007.5A3C.2128"})
            QVERIFY(dom.contains(chip));
        QVERIFY(dom.contains(QString(ServingLogger::demoName())
                                 .replace("&", "&amp;")
                                 .replace("<", "&lt;")
                                 .replace(">", "&gt;")));
        // A curve (or, within the first range's first step, a dot) per chip;
        // how the history is drawn is tst_log_page's.
        for (const char *chip : {"0F00.0802.A1B7.E410", "8300.0007.5A3C.2128"})
            QVERIFY2(dom.contains(QString("data-chip=\"%1\"").arg(chip)), chip);
        // Both in alarm at the factory thresholds: marked, the thresholds shown.
        QCOMPARE(dom.count(QRegularExpression("<td class=\"t alarm\"><span class=\"mark\"[^>]*>⚠ "
                                              "alarm</span>\\d+\\.\\d\\d °C</td>")),
                 2);
        QCOMPARE(dom.count("alarm ≤ 70 or ≥ 75 °C"), 2);

        const QString shot = QCoreApplication::applicationDirPath() + "/tst_log_http-page.png";
        QFile::remove(shot);
        QString ignored;
        QVERIFY(browse({"--window-size=412,900", "--screenshot=" + shot}, ignored));
        QFile png(shot);
        QVERIFY(png.open(QIODevice::ReadOnly));
        QCOMPARE(png.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        qInfo("the page as a phone shows it: %s", qPrintable(shot));
    }

    // Someone else on the port: the start fails with the reason, nothing is read.
    void aPortTakenStopsTheStart()
    {
        const int port = freeLoopbackPort();
        const int holder = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        QCOMPARE(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        QCOMPARE(listen(holder, 1), 0);
        const Outcome o = runLog(
            {"--once", "--adapter-type", "99", "--port", "99", "--http", QString::number(port)});
        ::close(holder);
        QCOMPARE(o.exitCode, 2);
        QCOMPARE(o.err.trimmed(), QString("qvr264-log: --http: cannot listen on 127.0.0.1:%1: "
                                          "Address already in use")
                                      .arg(port));
        QCOMPARE(o.out, QString());
    }

    void requestsOfAMegabyte_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("said");
        const QByteArray mb(1 << 20, 'a');
        QTest::newRow("body") << ("GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: "
                                  + QByteArray::number(mb.size()) + "\r\n\r\n" + mb)
                              << "HTTP/1.1 413 Content Too Large"
                              << "body was too large";
        QTest::newRow("address") << ("GET /" + mb + " HTTP/1.1\r\nHost: x\r\n\r\n")
                                 << "HTTP/1.1 414 URI Too Long"
                                 << "address was too long";
        QTest::newRow("header") << ("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + mb + "\r\n\r\n")
                                << "HTTP/1.1 431 Request Header Fields Too Large"
                                << "header block was too large";
    }
    // Refused with the status that says why, twice, said once; the
    // readings and the other clients carry on.
    void requestsOfAMegabyte()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, status);
        QFETCH(QString, said);
        ServingLogger logger;
        QVERIFY(logger.start());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(askRaw(logger.port, request.toStdString()), status);
        QVERIFY(logger.keepsReading());
        QCOMPARE(getJson(logger.port, "/readings.json").value("chips").toArray().size(), 2);
        QCOMPARE(logger.err().count(said), 1);
    }

    // Clients that ask and never read: their answers wait in the kernel,
    // no thread waits for them, the lines and the other answers go on.
    void clientsThatNeverRead()
    {
        ServingLogger logger;
        QVERIFY(logger.start());
        const std::string ask = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<int> stuck;
        for (int i = 0; i < 200; ++i) {
            const int fd = rawSocket(logger.port, 4096);
            QVERIFY(fd >= 0);
            QCOMPARE(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), ssize_t(ask.size()));
            stuck.push_back(fd);
        }
        QVERIFY(logger.keepsReading());
        QCOMPARE(getJson(logger.port, "/readings.json").value("chips").toArray().size(), 2);
        for (int fd : stuck)
            ::close(fd);
    }

    // An answer too large for the kernel's buffers, to clients that take
    // none of it: each is let go after the write timeout, said once, while
    // the cycle keeps publishing and another client is answered.
    void aStuckAnswerIsLetGo()
    {
        ReadingsBoard board(10, "bench");
        fillDay(board, 100);
        HttpLimits limits;
        limits.writeTimeout = std::chrono::seconds(1);
        OwnServer own(board, limits);
        QVERIFY(own.start());
        const int port = own.port;

        std::vector<int> stuck;
        for (int i = 0; i < 2; ++i) {
            const int fd = rawSocket(port, 4096);
            const std::string ask = "GET /readings.json HTTP/1.1\r\nHost: x\r\n\r\n";
            QCOMPARE(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), ssize_t(ask.size()));
            stuck.push_back(fd);
        }
        const auto before = board.snapshot();
        board.record(demoLine(1, 30));
        board.cycleDone(std::chrono::milliseconds(750));  // not held by the clients' snapshots
        QVERIFY(board.snapshot() != before);
        QCOMPARE(httpGet(port, "/metrics").status, 200);
        QVERIFY(
            waitUntil([&] { return own.said("did not take its answer within 1 s") > 0; }, 20000));
        // The second client's timeout too.
        QVERIFY(waitUntil(
            [&] {
                return std::all_of(stuck.begin(), stuck.end(),
                                   [&](int fd) { return serverClosed(fd, port); });
            },
            20000));
        QCOMPARE(own.said("did not take its answer"), 1);
        for (int fd : stuck)
            ::close(fd);
    }

    // The connections the library holds count against the same bound as
    // those at the door: with every place taken by clients that do not read
    // their answers, a new one is refused at once, not held to its deadline.
    void theLibrarysConnectionsCountAtTheDoor()
    {
        ReadingsBoard board(10, "bench");
        fillDay(board, 100);
        HttpLimits limits;
        limits.connections = 3;
        limits.perAddress = 3;
        limits.writeTimeout = std::chrono::seconds(30);
        OwnServer own(board, limits);
        QVERIFY(own.start());
        std::vector<int> stuck;
        const std::string ask = "GET /readings.json HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int i = 0; i < 3; ++i) {
            const int fd = rawSocket(own.port, 4096);
            QVERIFY(fd >= 0);
            QCOMPARE(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), ssize_t(ask.size()));
            stuck.push_back(fd);
        }
        QVERIFY(waitUntil([&] { return own.server.inLibrary_ == 3; }, 10000));
        const int late = rawSocket(own.port);
        QVERIFY(late >= 0);
        // Well within the header deadline of 10 s.
        QVERIFY(waitUntil([&] { return serverClosed(late, own.port); }, 5000));
        QCOMPARE(own.said("refused connections beyond 3 at once"), 1);
        ::close(late);
        for (int fd : stuck)
            ::close(fd);
    }

    // 1,000 connections at once, each asking for /metrics: every one is
    // answered; then 1,000 that ask nothing: the lines go on while they are
    // held, and once they are gone the server answers at once again.
    void aThousandConnectionsAtOnce()
    {
        ServingLogger logger;
        QVERIFY(logger.start());
#ifdef __SANITIZE_ADDRESS__
        // Under AddressSanitizer the logger runs several times slower; the
        // thousand are the ordinary build's.
        constexpr int kClients = 200;
#else
        constexpr int kClients = 1000;
#endif
        const std::string ask = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        std::vector<pollfd> fds;
        std::vector<std::string> got(kClients);
        std::vector<bool> sent(kClients, false);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(logger.port));
        for (int i = 0; i < kClients; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            QVERIFY(fd >= 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            fds.push_back(pollfd{fd, POLLOUT, 0});
        }
        QElapsedTimer t;
        t.start();
        int open = kClients;
        char buf[8192];
        while (open > 0 && t.elapsed() < 120000) {
            if (poll(fds.data(), fds.size(), 200) <= 0)
                continue;
            for (int i = 0; i < kClients; ++i) {
                pollfd &p = fds[size_t(i)];
                if (p.fd < 0 || !p.revents)
                    continue;
                if (!sent[size_t(i)] && (p.revents & POLLOUT)) {
                    sent[size_t(i)] =
                        ::send(p.fd, ask.data(), ask.size(), MSG_NOSIGNAL) == ssize_t(ask.size());
                    p.events = POLLIN;
                    continue;
                }
                const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    got[size_t(i)].append(buf, size_t(n));
                    continue;
                }
                ::close(p.fd);
                p.fd = -1;
                --open;
            }
        }
        for (pollfd &p : fds)
            if (p.fd >= 0)
                ::close(p.fd);
        const int answered = int(std::count_if(got.begin(), got.end(), [](const std::string &g) {
            return g.rfind("HTTP/1.1 200 OK", 0) == 0
                   && g.find("qvr264_adapter_faults_total") != std::string::npos;
        }));
        QCOMPARE(answered, kClients);
        QVERIFY(logger.keepsReading());

        std::vector<int> idle;
        for (int i = 0; i < kClients; ++i) {
            const int fd = rawSocket(logger.port);
            if (fd >= 0)
                idle.push_back(fd);
        }
        QVERIFY(idle.size() > size_t(kClients) * 9 / 10);
        QVERIFY(logger.keepsReading());
        for (int fd : idle)
            ::close(fd);
        QCOMPARE(getJson(logger.port, "/readings.json").value("chips").toArray().size(), 2);
        QVERIFY(logger.keepsReading());
        QCOMPARE(logger.process.state(), QProcess::Running);
    }

    void theOpenFileLimitIsRaised_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("soft");
        QTest::newRow("raised to 4096") << "1024:8192"
                                        << "4096";
        QTest::newRow("raised to the hard limit") << "512:2048"
                                                  << "2048";
        QTest::newRow("left where it is higher") << "8192:8192"
                                                 << "8192";
    }
    // With --http the logger raises its soft limit on open files towards
    // 4096 (systemd gives services 1024), for a thousand clients at once.
    void theOpenFileLimitIsRaised()
    {
        QFETCH(QString, given);
        QFETCH(QString, soft);
        const QString prlimit = findProgram("prlimit");
        if (prlimit.isEmpty())
            QSKIP("prlimit (util-linux) is missing");
        rlimit own{};
        if (getrlimit(RLIMIT_NOFILE, &own) != 0 || own.rlim_max < given.section(':', 1).toULong())
            QSKIP("this process's hard limit on open files is lower than the row's");
        const int port = freeLoopbackPort();
        Child logger;
        logger.start(prlimit,
                     {"--nofile=" + given, QVR264_LOG_PATH, "--adapter-type", "99", "--port", "99",
                      "--output", "/dev/null", "--http", QString::number(port)});
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return accepting(port); }, 10000));
        QFile limits(QString("/proc/%1/limits").arg(logger.processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(limits.readAll())
                                 .split('\n')
                                 .filter("Max open files")
                                 .value(0)
                                 .simplified();
        QCOMPARE(line.section(' ', 3, 4), soft + " " + given.section(':', 1));
    }

    // The broker restarts while 1,100 clients hold the web server and a
    // hundred of them come and go: the logger connects to it again (its web
    // connections are kept above the descriptors libmosquitto's select()
    // can wait on) and the readings after the restart arrive.
    void mqttGoesOnBesideAThousandWebClients()
    {
        if (Broker::program().isEmpty())
            QSKIP("mosquitto is missing: install the Debian package mosquitto");
        qvr264log::raiseOpenFileLimit();
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub(broker.port, "subscriber");
        QVERIFY(sub.waitSubscribed());
        QTemporaryDir dir;
        const QString file = dir.filePath("log.jsonl");
        const int port = freeLoopbackPort();
        Child logger;
        logger.start(QVR264_LOG_PATH,
                     {"--adapter-type", "99", "--port", "99", "--interval", "0.75", "--format",
                      "jsonl", "--output", file, "--http", QString::number(port), "--mqtt",
                      QString("127.0.0.1:%1").arg(broker.port), "--topic", "test/qvr264"});
        QVERIFY(logger.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return accepting(port) && fileLines(file).size() >= 2; }, 10000));
        QFile limits(QString("/proc/%1/limits").arg(logger.processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QString line =
            QString::fromUtf8(limits.readAll()).split('\n').filter("Max open files").value(0);
        if (line.simplified().section(' ', 3, 3).toLong() < 2400)
            QSKIP("the logger's open-file limit leaves no room for 1,100 clients");

        HostileClients hostile(port, {1000, 100, "/"});
        QVERIFY(hostile.start() >= 1100);
        QTest::qWait(6000);  // the never-reading clients begin to come and go
        broker.stop();
        QTest::qWait(3000);
        QVERIFY(broker.start());
        const int afterReturn = int(fileLines(file).size());
        QVERIFY(waitUntil([&] { return fileLines(file).size() >= afterReturn + 6; }, 20000));
        const QStringList after = fileLines(file).mid(afterReturn + 2, 4);
        QVERIFY(waitUntil(
            [&] {
                const QStringList got = sub.payloads("/state");
                return std::all_of(after.begin(), after.end(),
                                   [&](const QString &l) { return got.contains(l); });
            },
            20000));
        hostile.stop();
        QCOMPARE(logger.state(), QProcess::Running);
    }

    void methodsAndMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("header");  // one the answer must have, empty for none
        const QByteArray end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        for (const char *m : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
            QTest::newRow(m) << (QByteArray(m) + " /metrics" + end) << 405 << "Allow: GET, HEAD";
        QTest::newRow("POST with a body") << QByteArray(
            "POST /readings.json HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd")
                                          << 405 << "Allow: GET, HEAD";
        QTest::newRow("unknown address") << ("GET /nothing" + end) << 404 << "";
        QTest::newRow("unknown address, POST") << ("POST /nothing" + end) << 404 << "";
        QTest::newRow("HEAD") << ("HEAD /metrics" + end) << 200 << "Content-Length: ";
        QTest::newRow("query on the page")
            << ("GET /?x=1" + end) << 200 << "Content-Security-Policy: ";
        QTest::newRow("line without a colon")
            << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n") << 400 << "";
        static const char kNulInValue[] = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n";
        static const char kNulInName[] = "GET /metrics HTTP/1.1\r\nHost: x\r\nX\0A: b\r\n\r\n";
        QTest::newRow("NUL in a value")
            << QByteArray(kNulInValue, sizeof kNulInValue - 1) << 400 << "";
        QTest::newRow("NUL in a name")
            << QByteArray(kNulInName, sizeof kNulInName - 1) << 400 << "";
        QByteArray many = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 150; ++i)
            many += "X: " + QByteArray::number(i) + "\r\n";
        QTest::newRow("150 short header lines") << (many + "\r\n") << 431 << "";
        QTest::newRow("no version") << QByteArray("GET /metrics\r\nHost: x\r\n\r\n") << 400 << "";
    }
    // Other methods on the logger's addresses get 405 with what is allowed,
    // other addresses 404, malformed header blocks 400 or 431; HEAD gets
    // the GET's head alone. Then the server answers as before.
    void methodsAndMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, header);
        ReadingsBoard board(10, "test");
        board.record(demoLine(1, 5));
        board.cycleDone(std::chrono::milliseconds(750));
        OwnServer own(board);
        QVERIFY(own.start());
        const LoopbackReply r = httpExchange(own.port, request.toStdString());
        QCOMPARE(r.status, status);
        if (!header.isEmpty())
            QVERIFY2(QString::fromStdString(r.head).contains(header), r.head.c_str());
        if (request.startsWith("HEAD")) {
            QCOMPARE(r.body, std::string());
            const LoopbackReply get = httpGet(own.port, "/metrics");
            QVERIFY(QString::fromStdString(r.head).contains("Content-Length: "
                                                            + QString::number(get.body.size())));
        }
        QCOMPARE(httpGet(own.port, "/metrics").status, 200);
    }

    // A request that keeps coming a byte at a time but never ends is let go
    // with 408 once its header block is not whole within the deadline, and
    // said once.
    void aRequestThatNeverEndsIsLetGo()
    {
        ReadingsBoard board(10, "test");
        HttpLimits limits;
        limits.headerDeadline = std::chrono::seconds(2);
        OwnServer own(board, limits);
        QVERIFY(own.start());
        const int fd = rawSocket(own.port);
        QVERIFY(fd >= 0);
        const std::string start = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        QCOMPARE(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
        QElapsedTimer t;
        t.start();
        std::string got;
        char buf[4096];
        while (got.find("\r\n") == std::string::npos && t.elapsed() < 10000) {
            (void)::send(fd, "a", 1, MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, size_t(n));
            }
        }
        ::close(fd);
        QCOMPARE(QString::fromStdString(got.substr(0, got.find("\r\n"))),
                 QString("HTTP/1.1 408 Request Timeout"));
        QVERIFY(t.elapsed() >= 1500);
        QCOMPARE(own.said("was not whole within 2 s"), 1);
        QCOMPARE(httpGet(own.port, "/metrics").status, 200);
    }

    // Header blocks of many short lines, 64 MB at once or 16 MB from eight
    // clients together: each is refused once its first few kilobytes are
    // in, and the server's memory hardly moves (cpp-httplib's took 400 MB).
    void hugeHeaderBlocksCostNoMemory()
    {
        ReadingsBoard board(10, "test");
        fillDay(board, 2);
        OwnServer own(board);
        QVERIFY(own.start());
        QCOMPARE(httpGet(own.port, "/metrics").status, 200);
        const long before = residentKiB();
        // Refused with 431, or the answer lost to the reset that closing on
        // unread bytes sends (0): either way not read on.
        std::atomic<int> refused{0}, lost{0};
        auto flood = [&](size_t bytes) {
            const int status = headerFlood(own.port, bytes);
            refused += status == 431;
            lost += status == 0;
        };
        flood(64u << 20);
        std::vector<std::thread> eight;
        for (int i = 0; i < 8; ++i)
            eight.emplace_back([&] { flood(16u << 20); });
        for (std::thread &t : eight)
            t.join();
        QCOMPARE(refused + lost, 9);
        QVERIFY(refused > 0);
        const long grew = residentKiB() - before;
        qInfo("resident memory grew %ld KiB", grew);
        QVERIFY2(grew < 8 * 1024, qPrintable(QString::number(grew)));
        QCOMPARE(httpGet(own.port, "/metrics").status, 200);
        QCOMPARE(own.said("header block was too large"), 1);
    }

    // A thousand clients sending a byte a second and a hundred that ask
    // /metrics of 500 named chips (about 700 KB, far over the kernel's buffers)
    // and never read it: a polite client asking /metrics all the while gets
    // every answer.
    void hostileClientsLeaveAPoliteOneAnswered()
    {
        qvr264log::raiseOpenFileLimit();
        ReadingsBoard board(10, "test", [](const tmex::Rom &rom) {
            return "Greenhouse bench " + std::to_string(rom[1] + 256 * rom[2]) + ", north end";
        });
        for (int c = 0; c < 500; ++c)
            board.record(demoLine(c, 5));
        board.cycleDone(std::chrono::milliseconds(750));
        OwnServer own(board);
        QVERIFY(own.start());
        if (own.server.limits().connections < 1200)
            QSKIP("the open-file limit leaves room for fewer than 1,200 connections");
        const size_t metricsBytes = httpGet(own.port, "/metrics").body.size();
        qInfo("/metrics: %zu bytes", metricsBytes);
        QVERIFY(metricsBytes > 600000);

        HostileClients hostile(own.port, {1000, 100, "/metrics"});
        QVERIFY(hostile.start() >= 1100);
        int failed = 0;
        const std::vector<double> ms = politeLatencies(
            own.port, "/metrics", std::chrono::seconds(8), std::chrono::milliseconds(50),
            std::chrono::seconds(10), nullptr, &failed);
        hostile.stop();
        qInfo("polite client, %zu answers: p50 %.1f ms, p99 %.1f ms, max %.1f ms", ms.size(),
              percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
        QCOMPARE(failed, 0);
        QVERIFY(ms.size() > 20);
        QCOMPARE(own.said("did not take its answer within 5 s"), 1);  // the non-readers, let go
    }
};

QTEST_GUILESS_MAIN(TestLogHttp)
#include "tst_log_http.moc"
