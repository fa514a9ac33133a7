// qvr264-log --http as a user meets it: Debian's Prometheus scrapes it and
// answers a query for every chip; headless Chromium runs the page's script
// and draws it (a screenshot is left beside this test for a person to look
// at); a port already taken stops the start; requests of 1 MB, a client that
// never reads and 1,000 connections at once leave the readings going, get
// what can be answered, and are said once each. All on loopback, every loop
// bounded.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>

#include "commands/log/http/http_board.h"
#include "commands/log/http/http_server.h"
#include "tests/log/log_process.h"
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
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends what it can of `bytes` (the server may close early), then reads the
// answer's status line; empty when none came within `ms`.
QString askRaw(int port, const std::string &bytes, int ms = 20000)
{
    const int fd = rawSocket(port);
    if (fd < 0)
        return QString();
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string got;
    QElapsedTimer t;
    t.start();
    char buf[4096];
    while (got.find("\r\n") == std::string::npos && t.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    ::close(fd);
    return QString::fromStdString(got.substr(0, got.find("\r\n")));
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
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    const auto r = c.Get(path);
    if (!r || r->status != 200)
        return QJsonObject();
    return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
}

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
        QVERIFY(logger.keepsReading(4));  // a few points for the curves

        const QString url = QString("http://127.0.0.1:%1/").arg(logger.port);
        auto browse = [&](const QStringList &how, QString &out) {
            QTemporaryDir profile;
            QStringList args{"--headless",
                             "--disable-gpu",
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync",
                             "--user-data-dir=" + profile.path(),
                             "--virtual-time-budget=8000"};
            if (geteuid() == 0)
                args << "--no-sandbox";  // Chromium refuses root without it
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
        QCOMPARE(dom.count("<circle"), 2);
        QVERIFY(dom.count("<polyline") >= 2);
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
                              << "HTTP/1.1 413 Payload Too Large"
                              << "body was too large";
        QTest::newRow("address") << ("GET /" + mb + " HTTP/1.1\r\nHost: x\r\n\r\n")
                                 << "HTTP/1.1 414 URI Too Long"
                                 << "address was too long";
        QTest::newRow("header") << ("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + mb + "\r\n\r\n")
                                << "HTTP/1.1 400 Bad Request"
                                << "could not read";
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
        QStringList notes;
        std::mutex notesMutex;
        HttpLimits limits;
        limits.writeTimeout = std::chrono::seconds(1);
        HttpServer server(
            board,
            [&](const std::string &n) {
                std::lock_guard<std::mutex> lock(notesMutex);
                notes << QString::fromStdString(n);
            },
            limits);
        const int port = freeLoopbackPort();
        std::string why;
        QVERIFY2(server.start("127.0.0.1", port, why), why.c_str());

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
        httplib::Client other("127.0.0.1", port);
        const auto metrics = other.Get("/metrics");
        QVERIFY(metrics && metrics->status == 200);
        QVERIFY(waitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(notesMutex);
                return !notes.filter("did not take its answer within 1 s").isEmpty();
            },
            20000));
        QTest::qWait(2000);  // the second client's timeout too
        std::lock_guard<std::mutex> lock(notesMutex);
        QCOMPARE(notes.filter("did not take its answer").size(), 1);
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
        constexpr int kClients = 1000;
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
        QVERIFY(idle.size() > 900);
        QVERIFY(logger.keepsReading());
        for (int fd : idle)
            ::close(fd);
        QCOMPARE(getJson(logger.port, "/readings.json").value("chips").toArray().size(), 2);
        QVERIFY(logger.keepsReading());
        QCOMPARE(logger.process.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestLogHttp)
#include "tst_log_http.moc"
