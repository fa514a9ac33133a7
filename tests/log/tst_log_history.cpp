// The history file as the logger writes it and the page reads it: readings
// come back as written and after a reopen; a week at full rate, then minute
// and hourly means, each stretch one continuous run; the size bound keeps
// the newest; a full store, a damaged file, a second logger and another
// program's database are each said once and lose nothing else. Then the
// window a request asks for, good and bad.
#include <mutex>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "commands/log/history/history_store.h"
#include "commands/log/http/http_readings.h"
#include "commands/log/state_folder.h"

using namespace qvr264log;

namespace {

const char *const kChips[] = {"8300.0007.5A3C.2128", "0F00.0802.A1B7.E410", "AA00.0000.0000.0128"};
// A Monday, 00:00 UTC.
constexpr int64_t kT0 = 1798416000;

// What the store said, for the checks.
struct Notes {
    std::mutex mutex;
    QStringList said;
    HistoryStore::Note sink()
    {
        return [this](const std::string &s) {
            std::lock_guard<std::mutex> lock(mutex);
            said << QString::fromStdString(s);
        };
    }
    QStringList all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return said;
    }
};

// A reading of chip `c` at `t`: a slow wave, different per chip.
int32_t value(int c, int64_t t)
{
    return int32_t(16 * (20 + c) + (t / 600) % 32);
}

// Readings every `every` seconds from `from` up to `to`, a batch a cycle.
void feed(HistoryStore &store, int64_t from, int64_t to, int64_t every, int chips = 2)
{
    for (int64_t t = from; t < to; t += every) {
        std::vector<StoredReading> batch;
        for (int c = 0; c < chips; ++c)
            batch.push_back(StoredReading{kChips[c], t * 1000 + 37 * c, value(c, t)});
        store.add(std::move(batch));
        if ((t - from) / every % 500 == 499)
            store.flush();  // as a cycle a second would leave it, not all at once
    }
    store.flush();
}

// The largest spacing between neighbouring points.
int64_t widestGap(const std::vector<SeriesPoint> &points)
{
    int64_t widest = 0;
    for (size_t i = 1; i < points.size(); ++i)
        widest = std::max(widest, points[i].unixSeconds - points[i - 1].unixSeconds);
    return widest;
}

struct Fixture {
    QTemporaryDir dir;
    Notes notes;
    HistoryStoreSettings settings;
    Fixture() { settings.path = dir.filePath("state/history.sqlite").toStdString(); }
    std::unique_ptr<HistoryStore> open()
    {
        std::string why;
        auto store = HistoryStore::open(settings, notes.sink(), why);
        if (!store)
            qWarning("%s", why.c_str());
        return store;
    }
};

HttpQuery params(const QString &query)
{
    HttpQuery q;
    for (const QString &pair : query.split('&', Qt::SkipEmptyParts))
        q.emplace(pair.section('=', 0, 0).toStdString(), pair.section('=', 1).toStdString());
    return q;
}

}  // namespace

class TestLogHistory : public QObject {
    Q_OBJECT

private slots:
    // Two hours at 10 s, closed and opened again as after a restart: every
    // reading at full rate, minute means in between, nothing said.
    void readingsComeBackAfterAReopen()
    {
        Fixture f;
        {
            auto store = f.open();
            QVERIFY(store);
            feed(*store, kT0, kT0 + 7200, 10);
        }
        auto store = f.open();
        QVERIFY(store);
        StoredSeries s;
        std::string why;
        QVERIFY(store->query(kT0, kT0 + 7200, 10, s, why));
        QCOMPARE(int(s.size()), 2);
        QCOMPARE(int(s[kChips[0]].size()), 720);
        for (const SeriesPoint &p : s[kChips[1]])
            QCOMPARE(p.sixteenths, double(value(1, p.unixSeconds)));
        QCOMPARE(widestGap(s[kChips[0]]), int64_t(10));
        // A point a minute, each the mean of its six readings.
        QVERIFY(store->query(kT0, kT0 + 3600, 60, s, why));
        QCOMPARE(int(s[kChips[0]].size()), 60);
        QCOMPARE(s[kChips[0]][0].unixSeconds, kT0 + 30);  // the minute's middle
        QCOMPARE(s[kChips[0]][0].sixteenths, double(value(0, kT0)));
        QVERIFY2(f.notes.all().isEmpty(), qPrintable(f.notes.all().join('\n')));
        QVERIFY(QFile::exists(f.dir.filePath("state/history.sqlite")));
    }

    // Nine days at a minute: the full rate only for the last week, minute
    // means before; two years at half hours: hourly means past a year.
    // Each range is one run at its step, across the tiers' seams.
    void oldReadingsAreThinned()
    {
        Fixture f;
        auto store = f.open();
        QVERIFY(store);
        const int64_t end = kT0 + 9 * 86400;
        feed(*store, kT0, end, 60);
        HistoryStore::Counts c = store->counts();
        QVERIFY2(c.fullRate <= 2 * (7 * 1440 + 2) && c.fullRate >= 2 * 7 * 1440,
                 qPrintable(QString::number(c.fullRate)));
        QVERIFY(c.minutes >= 2 * 9 * 1440 - 4);
        StoredSeries s;
        std::string why;
        QVERIFY(store->query(kT0, end, 600, s, why));
        // A step across the seam of two tiers is a point from each.
        QVERIFY(s[kChips[0]].size() >= 9 * 144 && s[kChips[0]].size() <= 9 * 144 + 2);
        QVERIFY(widestGap(s[kChips[0]]) <= 600);
        QVERIFY(store->query(end - 8 * 86400, end, 60, s, why));  // minutes, then full rate
        QVERIFY(widestGap(s[kChips[1]]) <= 61);

        Fixture y;
        auto longer = y.open();
        QVERIFY(longer);
        const int64_t yearsEnd = kT0 + 2 * 366 * 86400;
        feed(*longer, kT0, yearsEnd, 1800, 1);
        c = longer->counts();
        QVERIFY2(c.minutes <= 367 * 48 && c.minutes > 360 * 48,
                 qPrintable(QString::number(c.minutes)));
        QVERIFY(c.hours >= 2 * 366 * 24 - 2);
        QVERIFY(longer->query(kT0, yearsEnd, 21600, s, why));
        QVERIFY(widestGap(s[kChips[0]]) <= 21600);
        QVERIFY(int(s[kChips[0]].size()) >= 2 * 366 * 4 - 1);
    }

    // Past --history-max the oldest days go; the newest readings stay.
    void theBoundKeepsTheNewest()
    {
        Fixture f;
        f.settings.largestBytes = 1024 * 1024;
        auto store = f.open();
        QVERIFY(store);
        const int64_t end = kT0 + 20 * 86400;
        feed(*store, kT0, end, 30, 3);
        const HistoryStore::Counts c = store->counts();
        QVERIFY2(c.bytes <= int64_t(f.settings.largestBytes), qPrintable(QString::number(c.bytes)));
        StoredSeries s;
        std::string why;
        QVERIFY(store->query(end - 3600, end, 30, s, why));
        QCOMPARE(int(s[kChips[2]].size()), 120);
        QVERIFY(store->query(kT0, kT0 + 86400, 60, s, why));
        QVERIFY(s.empty());
        QVERIFY(f.notes.all().isEmpty());
    }

    // A store that fills (the page ceiling stands for a full disk): said
    // once, no longer asked, and writing again once there is room.
    void aFullStoreIsSaidOnce()
    {
        Fixture f;
        f.settings.maxPageCount = 40;
        auto store = f.open();
        QVERIFY(store);
        feed(*store, kT0, kT0 + 86400, 10, 3);
        QVERIFY(!store->writing());
        const QStringList said = f.notes.all();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("history " + QString::fromStdString(f.settings.path) + ": ")
                     && said[0].contains("is full"),
                 qPrintable(said[0]));
        // The readings written before it filled are all there.
        StoredSeries s;
        std::string why;
        QVERIFY(store->query(kT0, kT0 + 86400, 10, s, why));
        QVERIFY(!s.empty() && !s[kChips[0]].empty());
        QCOMPARE(s[kChips[0]].front().unixSeconds, kT0);
    }

    // A file whose first bytes are garbage is renamed aside, kept as it
    // was, and a new history begun in its place; said once.
    void aDamagedFileIsMovedAside()
    {
        Fixture f;
        {
            auto store = f.open();
            QVERIFY(store);
            feed(*store, kT0, kT0 + 600, 10);
        }
        QFile file(QString::fromStdString(f.settings.path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray garbage(100, 'x');
        file.write(garbage);
        file.close();
        auto store = f.open();
        QVERIFY(store);
        QVERIFY(store->writing());
        const QStringList said = f.notes.all();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("the file was damaged")
                     && said[0].contains("a new history begun"),
                 qPrintable(said[0]));
        const QStringList aside =
            QDir(f.dir.filePath("state")).entryList({"history.sqlite.damaged-*"}, QDir::Files);
        QVERIFY2(aside.size() >= 1, qPrintable(aside.join(' ')));
        QFile kept(f.dir.filePath("state/" + aside.filter(QRegularExpression("Z$")).value(0)));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.read(100), garbage);
        QVERIFY(said[0].contains(kept.fileName()));
        feed(*store, kT0 + 600, kT0 + 1200, 10);
        StoredSeries s;
        std::string why;
        QVERIFY(store->query(kT0, kT0 + 1200, 10, s, why));
        QCOMPARE(int(s[kChips[0]].size()), 60);
    }

    // What a power failure leaves: the main file without its WAL. Within
    // the sync interval of a batch, and without a batch after it, every
    // reading is in the main file.
    void theMainFileHoldsTheReadingsWithinTheSyncInterval()
    {
        Fixture f;
        f.settings.syncEvery = std::chrono::milliseconds(300);
        auto store = f.open();
        QVERIFY(store);
        feed(*store, kT0, kT0 + 100, 10);
        const QString copy = f.dir.filePath("copy.sqlite");
        QTest::qWait(1000);
        QVERIFY(QFile::copy(QString::fromStdString(f.settings.path), copy));
        HistoryStoreSettings alone = f.settings;
        alone.path = copy.toStdString();
        std::string why;
        auto fromDisk = HistoryStore::open(alone, f.notes.sink(), why);
        QVERIFY2(fromDisk, why.c_str());
        QCOMPARE(fromDisk->counts().fullRate, int64_t(20));
    }

    // A second logger on the same file is refused with the reason; the first goes on.
    void aSecondLoggerIsRefused()
    {
        Fixture f;
        auto first = f.open();
        QVERIFY(first);
        std::string why;
        QVERIFY(!HistoryStore::open(f.settings, f.notes.sink(), why));
        QVERIFY2(QString::fromStdString(why).contains(
                     "another qvr264-log keeps its history in this file"),
                 why.c_str());
        feed(*first, kT0, kT0 + 100, 10);
        QVERIFY(first->writing());
        QCOMPARE(first->counts().fullRate, int64_t(20));
    }

    // Another program's SQLite database named by mistake is left untouched.
    void anotherProgramsDatabaseIsLeftAlone()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir.filePath("state")));
        QProcess sqlite;
        sqlite.start("sqlite3",
                     {QString::fromStdString(f.settings.path),
                      "CREATE TABLE recipes(name TEXT); INSERT INTO recipes VALUES('x');"});
        if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
            QSKIP("sqlite3 is not installed");
        const QByteArray before = [&] {
            QFile file(QString::fromStdString(f.settings.path));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        std::string why;
        QVERIFY(!HistoryStore::open(f.settings, f.notes.sink(), why));
        QVERIFY2(QString::fromStdString(why).contains("another program"), why.c_str());
        QFile file(QString::fromStdString(f.settings.path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The state folder: the service's, else XDG's, else the home's.
    void stateFolder_data()
    {
        QTest::addColumn<QByteArray>("stateDirectory");
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("systemd's, first of several") << QByteArray("/var/lib/qvr264-log:/var/lib/b")
                                                     << QByteArray("/x") << "/var/lib/qvr264-log/";
        QTest::newRow("XDG state home") << QByteArray() << QByteArray("/s/") << "/s/qvr264/";
        QTest::newRow("relative XDG ignored")
            << QByteArray() << QByteArray("rel") << QDir::homePath() + "/.local/state/qvr264/";
        QTest::newRow("neither") << QByteArray() << QByteArray()
                                 << QDir::homePath() + "/.local/state/qvr264/";
    }
    void stateFolder()
    {
        QFETCH(QByteArray, stateDirectory);
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        const QByteArray savedState = qgetenv("STATE_DIRECTORY"),
                         savedXdg = qgetenv("XDG_STATE_HOME");
        auto set = [](const char *name, const QByteArray &v) {
            if (v.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, v);
        };
        set("STATE_DIRECTORY", stateDirectory);
        set("XDG_STATE_HOME", xdg);
        const QString folder = QString::fromStdString(loggerStateFolder());
        set("STATE_DIRECTORY", savedState);
        set("XDG_STATE_HOME", savedXdg);
        QCOMPARE(folder, expected);
    }

    // What a request asks for; bad parameters get the reason, naming them.
    void readingsWindow_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qlonglong>("from");
        QTest::addColumn<qlonglong>("to");
        QTest::addColumn<qlonglong>("step");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<qlonglong>("oldest");  // the oldest reading kept
        const qlonglong now = kT0;
        QTest::newRow("nothing: the last day") << "" << now - 86400 << now << 60LL << "" << 0LL;
        QTest::newRow("1h") << "range=1h" << now - 3600 << now << 10LL << "" << 0LL;
        QTest::newRow("6h") << "range=6h" << now - 21600 << now << 10LL << "" << 0LL;
        QTest::newRow("7d") << "range=7d" << now - 604800 << now << 300LL << "" << 0LL;
        QTest::newRow("1y") << "range=1y" << now - 31536000 << now << 21600LL << "" << 0LL;
        QTest::newRow("1y over the two days kept: a step for two days")
            << "range=1y" << now - 31536000 << now << 120LL << "" << now - 2 * 86400;
        QTest::newRow("every kept") << "every=60" << now - 86400 << now << 60LL << "" << 0LL;
        QTest::newRow("since narrows") << "range=1h&since=" + QString::number(now - 100) << now - 99
                                       << now << 10LL << "" << 0LL;
        QTest::newRow("from and to") << "from=2027-01-01T00:00:00Z&to=2027-01-02T00:00Z"
                                     << 1798761600LL << 1798848000LL << 60LL << "" << 0LL;
        QTest::newRow("from and range")
            << "from=1000&range=2h" << 1000LL << 8200LL << 10LL << "" << 0LL;
        QTest::newRow("unknown") << "rang=1h" << 0LL << 0LL << 0LL << "unknown parameter \"rang\""
                                 << 0LL;
        QTest::newRow("twice") << "range=1h&range=6h" << 0LL << 0LL << 0LL << "given twice" << 0LL;
        QTest::newRow("bad range")
            << "range=1x" << 0LL << 0LL << 0LL << "range=1x is no length" << 0LL;
        QTest::newRow("zero range")
            << "range=0h" << 0LL << 0LL << 0LL << "range=0h is no length" << 0LL;
        QTest::newRow("bad from") << "from=yesterday" << 0LL << 0LL << 0LL
                                  << "from=yesterday is no time" << 0LL;
        QTest::newRow("negative every")
            << "every=-5" << 0LL << 0LL << 0LL << "every=-5 is no whole" << 0LL;
        QTest::newRow("from after to")
            << "from=2000&to=1000" << 0LL << 0LL << 0LL << "not before" << 0LL;
        QTest::newRow("all three")
            << "from=1&to=5000&range=1h" << 0LL << 0LL << 0LL << "together" << 0LL;
        QTest::newRow("too many points")
            << "range=10y&every=1" << 0LL << 0LL << 0LL << "larger every" << 0LL;
        QTest::newRow("too long") << "range=30y" << 0LL << 0LL << 0LL << "no length" << 0LL;
        QTest::newRow("SQL in a value")
            << "range=1h';DROP TABLE readings;--" << 0LL << 0LL << 0LL << "is no length" << 0LL;
    }
    void readingsWindow()
    {
        QFETCH(QString, query);
        QFETCH(qlonglong, from);
        QFETCH(qlonglong, to);
        QFETCH(qlonglong, step);
        QFETCH(QString, refused);
        QFETCH(qlonglong, oldest);
        ReadingsWindow w;
        std::string why;
        const bool ok = parseReadingsWindow(params(query), kT0, w, why, oldest);
        if (!refused.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(QString::fromStdString(why).contains(refused), why.c_str());
            return;
        }
        QVERIFY2(ok, why.c_str());
        QCOMPARE(qlonglong(w.from), from);
        QCOMPARE(qlonglong(w.to), to);
        QCOMPARE(qlonglong(w.step), step);
    }
};

QTEST_GUILESS_MAIN(TestLogHistory)
#include "tst_log_history.moc"
