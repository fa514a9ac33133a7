// The live page in real headless Chromium, desktop (1280 wide) and phone
// (390 wide), over a history file that holds two days from before the
// page was opened, with a 50 minute stop in it: every range draws that
// history from its first fetch, one curve per chip where the readings ran
// on and a break only at the stop; the axes say °C (°F with --fahrenheit),
// dates when a range spans days, and every label lies inside the plot; the
// pointer reads out the nearest point; when the logger stops, the chips'
// rows go stale. Screenshots are left beside this test for a person to
// look at.
#include <QRegularExpression>

#include "commands/log/history/history_store.h"
#include "tests/log/chromium_pipe.h"
#include "tests/log/log_process.h"

using namespace logtest;

namespace {

const char *const kDemoChips[] = {"8300.0007.5A3C.2128", "0F00.0802.A1B7.E410"};
constexpr int64_t kStopFrom = 30000, kStopTo = 27000;  // seconds ago

// Two days at 10 s up to now, but for the stop.
bool fillTwoDays(const QString &path)
{
    qvr264log::HistoryStoreSettings settings;
    settings.path = path.toStdString();
    std::string why;
    auto store = qvr264log::HistoryStore::open(settings, {}, why);
    if (!store)
        return false;
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    int n = 0;
    for (int64_t t = now - 2 * 86400; t < now - 5; t += 10) {
        if (t > now - kStopFrom && t < now - kStopTo)
            continue;
        std::vector<qvr264log::StoredReading> batch;
        for (int c = 0; c < 2; ++c)
            batch.push_back({kDemoChips[c], t * 1000,
                             int32_t(16 * (21 + c) + 32 * std::sin(double(t) / 7200))});
        store->add(std::move(batch));
        if (++n % 500 == 0)
            store->flush();
    }
    store->flush();
    return true;
}

struct PageLogger {
    QTemporaryDir dir;
    Child process;
    int port = freeLoopbackPort();
    QString history = dir.filePath("history.sqlite");

    bool start(const QStringList &more = {})
    {
        process.start(QVR264_LOG_PATH,
                      QStringList{"--interval", "1", "--output", "/dev/null", "--history", history,
                                  "--http", QString::number(port)}
                          + more);
        return process.waitForStarted(5000) && waitUntil([&] { return accepting(port); }, 10000);
    }
    QString url(const QString &range) const
    {
        return QString("http://127.0.0.1:%1/#%2").arg(port).arg(range);
    }
};

// Every text of the plot within its width and height.
const char kLabelsInside[] = R"((() => {
  const svg = document.getElementById("plot"), w = svg.clientWidth, h = svg.clientHeight;
  const texts = [...svg.querySelectorAll("text")];
  return texts.length >= 4 && texts.every(t => { const b = t.getBBox(); return b.x >= 0 && b.x + b.width <= w && b.y >= 0 && b.y + b.height <= h; });
})())";

}  // namespace

class TestLogPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (ChromiumPipe::program().isEmpty())
            QSKIP("chromium is not installed (scripts/install-deps.sh test installs it)");
    }

    // Each range, each width: what was drawn, from the first fetch.
    void everyRangeDrawsTheHistory_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("fewestPoints");  // over both chips
        QTest::addColumn<int>("curves");        // 2 chips, broken at the stop or not
        for (const int width : {1280, 390}) {
            const char *form = width > 600 ? "desktop" : "phone";
            QTest::addRow("%s 1h", form) << width << "1h" << 2 * 340 << 2;
            QTest::addRow("%s 6h", form) << width << "6h" << 2 * 2100 << 2;
            QTest::addRow("%s 24h", form) << width << "24h" << 2 * 1350 << 4;
            QTest::addRow("%s 7d", form) << width << "7d" << 2 * 550 << 4;
            // Ranges longer than the two days there are: a step for two days.
            QTest::addRow("%s 30d", form) << width << "30d" << 2 * 1350 << 4;
            QTest::addRow("%s 1y", form) << width << "1y" << 2 * 1350 << 4;
        }
    }
    void everyRangeDrawsTheHistory()
    {
        QFETCH(int, width);
        QFETCH(QString, range);
        QFETCH(int, fewestPoints);
        QFETCH(int, curves);
        if (!logger_) {
            logger_ = std::make_unique<PageLogger>();
            QVERIFY(fillTwoDays(logger_->history));
            QVERIFY(logger_->start());
        }
        ChromiumPipe page;
        QVERIFY(page.open(logger_->url(range), width, 900, width < 600));
        QVERIFY2(page.waitFor("+document.getElementById('plot').dataset.points > 0", 20000),
                 qPrintable(page.evaluate("document.body.innerText").toString()));
        const int points = page.evaluate("+document.getElementById('plot').dataset.points").toInt();
        QVERIFY2(points >= fewestPoints, qPrintable(QString::number(points)));
        QCOMPARE(page.evaluate("+document.getElementById('plot').dataset.curves").toInt(), curves);
        QVERIFY2(
            page.evaluate(kLabelsInside).toBool(),
            qPrintable(page.evaluate("[...document.querySelectorAll('#plot text')].map(t => { "
                                     "const b = t.getBBox(); return t.textContent + '@' + "
                                     "Math.round(b.x) + '+' + Math.round(b.width) + ',' + "
                                     "Math.round(b.y) + '+' + Math.round(b.height); }).join(' ') + "
                                     "' w=' + document.getElementById('plot').clientWidth")
                           .toString()));
        const QString texts = page.evaluate(
                                      "[...document.querySelectorAll('#plot text')].map(t => "
                                      "t.textContent).join('|')")
                                  .toString();
        QVERIFY2(QRegularExpression("\\|-?\\d+(\\.\\d+)? °C\\|").match(texts).hasMatch(),
                 qPrintable(texts));
        // A range over days names them ("3 Jan").
        const bool days = range.endsWith('d') || range.endsWith('y') || range == "24h";
        const QRegularExpression date(
            "\\|\\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)");
        if (days)
            QVERIFY2(date.match(texts).hasMatch(), qPrintable(texts));
        // The pointer over the middle of the plot reads out a point.
        const double x = page.evaluate(
                                 "document.getElementById('plot').getBoundingClientRect().left"
                                 " + document.getElementById('plot').clientWidth / 2")
                             .toDouble();
        const double y = page.evaluate(
                                 "document.getElementById('plot').getBoundingClientRect().top"
                                 " + document.getElementById('plot').clientHeight / 2")
                             .toDouble();
        page.movePointer(x, y);
        QVERIFY(page.waitFor("document.getElementById('readout').textContent.length > 0", 5000));
        const QString readout =
            page.evaluate("document.getElementById('readout').textContent").toString();
        QVERIFY2(
            QRegularExpression("^\\S+: \\d+\\.\\d\\d °C at \\d{1,2} \\w{3} \\d\\d:\\d\\d:\\d\\d$")
                .match(readout)
                .hasMatch(),
            qPrintable(readout));
        if (range == "7d" || range == "6h") {
            QVERIFY(page.waitFor(
                "document.querySelectorAll('#chips td.status')[1].textContent === 'ok'", 10000));
            const QString shot =
                QCoreApplication::applicationDirPath()
                + QString("/tst_log_page-%1-%2.png").arg(width > 600 ? "desktop" : "phone", range);
            QVERIFY(page.screenshot(shot));
            qInfo("the page at %d px, %s: %s", width, qPrintable(range), qPrintable(shot));
        }
    }

    // The logger stops: the page says so, and each chip's row goes stale.
    void aStoppedLoggerGoesStale()
    {
        PageLogger logger;
        QVERIFY(logger.start());
        ChromiumPipe page;
        QVERIFY(page.open(logger.url("1h"), 1280, 900, false));
        QVERIFY(page.waitFor("document.querySelectorAll('#chips tr').length === 2", 20000));
        QCOMPARE(page.evaluate("document.querySelectorAll('#chips tr.stale').length").toInt(), 0);
        stop(logger.process);
        QVERIFY2(page.waitFor("document.querySelectorAll('#chips tr.stale').length === 2"
                              " && document.getElementById('state').className === 'stale'",
                              20000),
                 qPrintable(page.evaluate("document.body.innerText").toString()));
        QVERIFY(page.evaluate("document.querySelector('#chips td.status').textContent")
                    .toString()
                    .endsWith(", stale"));
    }

    // --fahrenheit: the axis and the table in °F, the JSON still in °C.
    void fahrenheitOnTheAxis()
    {
        PageLogger logger;
        QVERIFY(fillTwoDays(logger.history));
        QVERIFY(logger.start({"--fahrenheit"}));
        ChromiumPipe page;
        QVERIFY(page.open(logger.url("6h"), 1280, 900, false));
        QVERIFY(page.waitFor("+document.getElementById('plot').dataset.points > 0", 20000));
        const QString texts = page.evaluate(
                                      "[...document.querySelectorAll('#plot text')].map(t => "
                                      "t.textContent).join('|')")
                                  .toString();
        QVERIFY2(texts.contains(QRegularExpression("\\|(6|7)\\d(\\.\\d+)? °F\\|")),
                 qPrintable(texts));
        QVERIFY(!texts.contains("°C"));
        // Once the first cycle's readings are in the table.
        QVERIFY(page.waitFor("document.querySelector('#chips td.t').textContent.endsWith('°F')",
                             10000));
    }

    void cleanupTestCase() { logger_.reset(); }

private:
    std::unique_ptr<PageLogger> logger_;
};

QTEST_GUILESS_MAIN(TestLogPage)
#include "tst_log_page.moc"
