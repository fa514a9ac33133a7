// What --http serves, made from a board fed with lines as the cycle feeds
// it: the Prometheus text, the JSON and the page, with names that need
// escaping in each; the history's bounds; the --http option's forms.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "commands/log/cycle/chip_ids.h"
#include "commands/log/http/http_board.h"
#include "commands/log/http/http_gate.h"
#include "commands/log/http/http_json.h"
#include "commands/log/http/http_metrics.h"
#include "commands/log/http/http_page.h"
#include "commands/log/http/http_readings.h"
#include "commands/log/log_options.h"
#include "tmexdriver/crc/crc8.h"

using namespace qvr264log;
using namespace std::chrono;

namespace {

tmex::Rom rom(uint8_t n)
{
    tmex::Rom r{0x28, n, 0, 0x5A, 0x07, 0, 0, 0};
    r[7] = tmex::crc8(r.data(), 7);
    return r;
}

const system_clock::time_point kT0 = system_clock::time_point(seconds(1797800000));

Reading line(uint8_t chip, ReadingStatus status, double celsius = 0, seconds at = seconds(0))
{
    Reading r;
    r.rom = rom(chip);
    r.status = status;
    r.time = kT0 + at;
    r.temperature.sixteenths = int32_t(celsius * 16);
    return r;
}

// The value of the one sample `metric{...labels...}` whose labels hold `labelPart`.
QString sample(const std::string &text, const QString &metric, const QString &labelPart)
{
    for (const QString &l : QString::fromStdString(text).split('\n'))
        if (l.startsWith(metric + "{") && l.contains(labelPart))
            return l.section(' ', -1);
    return QString();
}

// A sample line: name, labels whose values escape only \\, " and newline, a number.
const char kSampleLine[] =
    "^([a-z_][a-z_0-9]*)(\\{([a-z_]+=\"([^\"\\\\\\n]|\\\\[\"\\\\n])*\",?)+\\})? -?[0-9.]+$";
const char kEscapedName[] = "name=\"a \\\"b\\\" \\\\ c\\nd\"";

// The memory's readings around kT0 as /readings.json or /readings.csv
// answers `query` ("every=60&since=..."), with the window around kT0.
HttpAnswer ask(const ReadingsBoard &board, const QString &query, ReadingsForm form)
{
    HttpQuery q{{"from", "1797799000"}, {"to", "1797801000"}};
    for (const QString &pair : query.split('&', Qt::SkipEmptyParts))
        q.emplace(pair.section('=', 0, 0).toStdString(), pair.section('=', 1).toStdString());
    return readingsReply(board, q, form);
}

QJsonObject json(const ReadingsBoard &board, const QString &query = "every=10")
{
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(ask(board, query, ReadingsForm::Json).body))
        .object();
}

}  // namespace

class TestLogHttpText : public QObject {
    Q_OBJECT

private slots:
    void headerBlockAtTheGate_data()
    {
        using qvr264log::HeadState;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");
        QTest::newRow("whole, CRLF")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << int(HeadState::Whole);
        QTest::newRow("whole, bare LF")
            << QByteArray("GET / HTTP/1.1\nHost: x\n\n") << int(HeadState::Whole);
        QTest::newRow("not yet") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n")
                                 << int(HeadState::Incomplete);
        QTest::newRow("NUL in a line")
            << QByteArray("GET / HTTP/1.1\r\nX: a\0b\r\n", 24) << int(HeadState::Nul);
        QTest::newRow("NUL in a body, after the block")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\n\0", 40)
            << int(HeadState::Whole);
        QTest::newRow("longer than 64 bytes")
            << QByteArray("GET / HTTP/1.1\r\n" + QByteArray(60, 'x')) << int(HeadState::TooLarge);
    }
    // Where the gate finds the header block's end, and what it refuses.
    void headerBlockAtTheGate()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QCOMPARE(int(qvr264log::headState(bytes.constData(), size_t(bytes.size()), 64)), state);
    }

    // Per chip what its lines gave: the gauge only while the last line is
    // good, one status set to 1, the counters adding up over the lines.
    void metricsFollowTheLines()
    {
        ReadingsBoard board(10, "box");
        Reading retried = line(1, ReadingStatus::Ok, 21.5);
        retried.crcRetries = 2;
        retried.power = PowerSupply::Parasite;
        retried.thresholds = AlarmThresholds{-10, 21};
        retried.alarm = true;
        board.record(retried);
        board.record(line(2, ReadingStatus::Ok, -10.125));
        board.cycleDone(milliseconds(812));
        board.record(line(1, ReadingStatus::Crc, 0, seconds(10)));
        Reading gone = line(2, ReadingStatus::Fault, 0, seconds(10));
        board.record(gone);
        board.cycleDone(milliseconds(900));

        const std::string m = metricsText(*board.snapshot());
        QCOMPARE(sample(m, "qvr264_temperature_celsius", "28-"), QString());  // neither is good now
        QCOMPARE(sample(m, "qvr264_chip_status", "status=\"crc\"").isEmpty(), false);
        QCOMPARE(sample(m, "qvr264_crc_retries_total", kernelLabel(1)), QString("2"));
        QCOMPARE(sample(m, "qvr264_crc_failures_total", kernelLabel(1)), QString("1"));
        QCOMPARE(sample(m, "qvr264_parasite_power", kernelLabel(1)), QString("1"));
        QCOMPARE(sample(m, "qvr264_parasite_power", kernelLabel(2)), QString());  // not asked yet
        // The alarm goes with a good reading; the thresholds stay as last read.
        QCOMPARE(sample(m, "qvr264_alarm", kernelLabel(1)), QString());
        QCOMPARE(sample(m, "qvr264_alarm_low_celsius", kernelLabel(1)), QString("-10"));
        QCOMPARE(sample(m, "qvr264_alarm_high_celsius", kernelLabel(1)), QString("21"));
        QCOMPARE(sample(m, "qvr264_alarm_high_celsius", kernelLabel(2)), QString());
        QCOMPARE(sample(m, "qvr264_last_good_reading_timestamp_seconds", kernelLabel(1)),
                 QString("1797800000.000"));
        QVERIFY(QString::fromStdString(m).contains("\nqvr264_adapter_faults_total 1\n"));
        QVERIFY(QString::fromStdString(m).contains("\nqvr264_cycles_total 2\n"));
        QVERIFY(QString::fromStdString(m).contains("\nqvr264_cycle_duration_seconds 0.900000\n"));
        for (const char *status : {"ok", "crc", "missing", "power-on", "fault", "short"}) {
            const QString want = QString(status) == "crc" ? "1" : "0";
            QCOMPARE(sample(m, "qvr264_chip_status", nameLabel(1) + ",status=\"" + status + "\""),
                     want);
        }

        Reading inside = line(1, ReadingStatus::Ok, 20.5, seconds(20));
        inside.thresholds = AlarmThresholds{-10, 21};
        inside.alarm = false;
        board.record(inside);
        board.cycleDone(milliseconds(800));
        QCOMPARE(sample(metricsText(*board.snapshot()), "qvr264_alarm", kernelLabel(1)),
                 QString("0"));
        Reading above = line(1, ReadingStatus::Ok, 23.0625, seconds(30));
        above.thresholds = AlarmThresholds{-10, 21};
        above.alarm = true;
        board.record(above);
        board.cycleDone(milliseconds(800));
        const std::string again = metricsText(*board.snapshot());
        QCOMPARE(sample(again, "qvr264_alarm", kernelLabel(1)), QString("1"));
        QCOMPARE(sample(again, "qvr264_temperature_celsius", kernelLabel(1)), QString("23.0625"));
        QCOMPARE(sample(again, "qvr264_crc_failures_total", kernelLabel(1)), QString("1"));
    }

    // Every sample line is `name{labels} value` or `name value`, every
    // family has HELP and TYPE before its samples.
    void metricsAreWellFormed()
    {
        ReadingsBoard board(10, "box",
                            [](const tmex::Rom &) { return std::string("a \"b\" \\ c\nd"); });
        board.record(line(1, ReadingStatus::Ok, 20));
        board.cycleDone(milliseconds(1));
        const QStringList lines =
            QString::fromStdString(metricsText(*board.snapshot())).split('\n');
        const QRegularExpression sampleLine(kSampleLine);
        QSet<QString> typed;
        for (const QString &l : lines) {
            if (l.isEmpty())
                continue;
            if (l.startsWith("# TYPE ")) {
                typed.insert(l.section(' ', 2, 2));
                continue;
            }
            if (l.startsWith("# HELP "))
                continue;
            const QRegularExpressionMatch m = sampleLine.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            QVERIFY2(typed.contains(m.captured(1)), qPrintable(l));
        }
        QVERIFY(QString::fromStdString(metricsText(*board.snapshot())).contains(kEscapedName));
    }

    void escaping_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("markup") << "<script>alert('x')</script> & co";
        QTest::newRow("quotes and backslashes") << "cellar \"north\" \\ wall";
        QTest::newRow("control characters") << "line\nbreak\ttab\x01";
        QTest::newRow("non-ASCII") << "Küche · 温度";
    }
    // A name the user gave reaches the JSON, the page and the labels
    // intact, and never as markup or as a broken string.
    void escaping()
    {
        QFETCH(QString, name);
        const std::string given = name.toStdString();
        ReadingsBoard board(10, "host<b>", [&](const tmex::Rom &) { return given; });
        board.record(line(1, ReadingStatus::Ok, 20));
        board.cycleDone(milliseconds(1));
        const auto snap = board.snapshot();

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray::fromStdString(ask(board, "", ReadingsForm::Json).body), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(doc["chips"][0]["name"].toString(), name);
        // In the CSV: one field, quoted where it must be, never a formula.
        const QString csv = QString::fromStdString(ask(board, "", ReadingsForm::Csv).body);
        QCOMPARE(csv.section('\n', 0, 0), QString("time,chip,kernel_name,celsius,name"));
        QVERIFY2(csv.contains(",20," + QString::fromStdString(csvField(given)) + "\n"),
                 qPrintable(csv));
        QCOMPARE(doc["host"].toString(), QString("host<b>"));

        const QString page = QString::fromStdString(livePage(*snap));
        QVERIFY(!page.contains(name) || !name.contains(QRegularExpression("[<>&\"']")));
        QVERIFY(page.contains(QString::fromStdString(htmlEscape(given))));
        QVERIFY(page.contains("Thermometers on host&lt;b&gt;"));
        QVERIFY(!page.contains("<b>"));
        QCOMPARE(page.count("<script>"), 1);  // the page's own

        const QString metrics = QString::fromStdString(metricsText(*snap));
        QVERIFY(metrics.contains("name=\"" + QString::fromStdString(labelValue(given)) + "\""));
        QVERIFY(!QString::fromStdString(labelValue(given)).contains('\n'));
    }

    // A chip in alarm is marked on the page as served and in its JSON; the
    // thresholds show with every chip that has been read, and stay while
    // its reads fail.
    void alarmOnThePageAndInTheJson()
    {
        ReadingsBoard board(10, "box");
        Reading hot = line(1, ReadingStatus::Ok, 31);
        hot.thresholds = AlarmThresholds{-5, 30};
        hot.alarm = true;
        Reading fine = line(2, ReadingStatus::Ok, 20);
        fine.thresholds = AlarmThresholds{10, 25};
        fine.alarm = false;
        board.record(hot);
        board.record(fine);
        board.record(line(3, ReadingStatus::Missing));
        board.cycleDone(milliseconds(1));
        const auto snap = board.snapshot();
        const QJsonArray chips = json(board)["chips"].toArray();
        QCOMPARE(chips[0]["alarm"].toBool(), true);
        QCOMPARE(chips[0]["alarm_low"].toInt(), -5);
        QCOMPARE(chips[0]["alarm_high"].toInt(), 30);
        QCOMPARE(chips[1]["alarm"].toBool(true), false);
        QVERIFY(chips[2]["alarm"].isNull());
        QVERIFY(chips[2]["alarm_low"].isNull());

        const QString page = QString::fromStdString(livePage(*snap));
        QCOMPARE(page.count("<td class=\"t alarm\"><span class=\"mark\""), 1);
        QVERIFY(page.contains("alarm \u2264 -5 or \u2265 30 \u00b0C"));
        QVERIFY(page.contains("alarm \u2264 10 or \u2265 25 \u00b0C"));
        QCOMPARE(page.count("<span class=\"ids limits\">"), 2);

        board.record(line(1, ReadingStatus::Crc));
        board.cycleDone(milliseconds(1));
        const auto failed = board.snapshot();
        const QJsonObject chip = json(board)["chips"][0].toObject();
        QVERIFY(chip["alarm"].isNull());
        QCOMPARE(chip["alarm_high"].toInt(), 30);
        QVERIFY(!QString::fromStdString(livePage(*failed)).contains("t alarm"));
    }

    // The JSON gives each chip's state and its history; `since` leaves
    // out what a page already has.
    void jsonHistoryAndSince()
    {
        ReadingsBoard board(10, "box");
        for (int i = 0; i < 6; ++i) {
            board.record(line(1, i == 3 ? ReadingStatus::Missing : ReadingStatus::Ok, 20 + i,
                              seconds(10 * i)));
            board.cycleDone(milliseconds(1));
        }
        const QJsonObject all = json(board);
        QCOMPARE(all["history_source"].toString(), QString("memory"));
        const QJsonObject chip = all["chips"][0].toObject();
        QCOMPARE(chip["status"].toString(), QString("ok"));
        QCOMPARE(chip["celsius"].toDouble(), 25.0);
        QCOMPARE(chip["kernel_name"].toString(), QString::fromStdString(kernelName(rom(1))));
        const QJsonArray history = chip["history"].toArray();
        QCOMPARE(history.size(), 5);  // the missing reading is no point
        QCOMPARE(history[0].toArray()[0].toInteger(), 1797800000);
        QCOMPARE(history[4].toArray()[1].toDouble(), 25.0);

        // One point a minute, at the mean time and value of the minute's
        // readings: 1797799980..1797800039 (the one at ...030 failed), then
        // the minute after.
        const QJsonArray coarse = json(board, "every=60")["chips"][0]["history"].toArray();
        QCOMPARE(coarse.size(), 2);
        QCOMPARE(coarse[0].toArray()[0].toInteger(), 1797800010);
        QCOMPARE(coarse[0].toArray()[1].toDouble(), 21.0);
        QCOMPARE(coarse[1].toArray()[0].toInteger(), 1797800045);

        QCOMPARE(json(board, "since=1797800020")["chips"][0]["history"].toArray().size(), 2);

        board.record(line(1, ReadingStatus::Crc, 0, seconds(60)));
        board.cycleDone(milliseconds(1));
        const QJsonObject bad = json(board);
        QVERIFY(bad["chips"][0]["celsius"].isNull());
        QCOMPARE(bad["chips"][0]["last_good_time"].toString(), QString("2026-12-20T20:54:10.000Z"));

        // A bad parameter: 400 and the reason, nothing read.
        const HttpAnswer refused = ask(board, "every=often", ReadingsForm::Json);
        QCOMPARE(refused.status, 400);
        QVERIFY(QString::fromStdString(refused.body).contains("every=often is no whole number"));
        const HttpAnswer csv = ask(board, "", ReadingsForm::Csv);
        QCOMPARE(csv.status, 200);
        QCOMPARE(csv.headers.size(), size_t(1));
        QCOMPARE(csv.headers[0].first, std::string("Content-Disposition"));
        QCOMPARE(csv.headers[0].second,
                 std::string("attachment; filename=\"qvr264-20261220T2036Z-20261220T2110Z.csv\""));
        QCOMPARE(QString::fromStdString(csv.body).count('\n'), 1 + 5);
    }

    // One point per step, the latest; a day of them at most, however
    // often the logger reads and however its clock jumps; a published
    // snapshot does not change when the cycle adds more.
    void historyIsBoundedAndSnapshotsStay()
    {
        ChipHistory h;
        h.add(1000, 1);
        h.add(1003, 2);  // same step: replaces
        h.add(1010, 3);
        HistoryView first = h.view();
        QCOMPARE(first.size(), size_t(2));
        QCOMPARE(first.tail[0].sixteenths, 2);

        for (uint32_t t = 1020; t < 1020 + 3 * 86400; t += 1)
            h.add(t, int32_t(t));
        QVERIFY(h.view().size() <= ChipHistory::kMostPoints);
        QVERIFY(h.view().size() >= 86400 / ChipHistory::kStepSeconds);
        QCOMPARE(first.size(), size_t(2));  // untouched

        // A clock set back a year: old points look new, the count still holds.
        for (uint32_t t = 5000; t < 5000 + 2 * 86400; t += 10)
            h.add(t, 0);
        QVERIFY(h.view().size() <= ChipHistory::kMostPoints);
    }

    void httpAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("port alone") << "9264" << true << "127.0.0.1" << 9264;
        QTest::newRow("every address") << "0.0.0.0:80" << true << "0.0.0.0" << 80;
        QTest::newRow("IPv6") << "[::1]:9264" << true << "::1" << 9264;
        QTest::newRow("a name") << "localhost:9264" << true << "localhost" << 9264;
        QTest::newRow("no port") << "localhost" << false << "" << 0;
        QTest::newRow("port 0") << "0" << false << "" << 0;
        QTest::newRow("port too large") << "127.0.0.1:65536" << false << "" << 0;
        QTest::newRow("empty") << "" << false << "" << 0;
    }
    void httpAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(int, port);
        std::string h;
        int p = 0;
        QCOMPARE(parseHttpAddress(text.toStdString(), h, p), ok);
        if (ok) {
            QCOMPARE(QString::fromStdString(h), host);
            QCOMPARE(p, port);
        }
    }

private:
    static QString nameLabel(uint8_t chip)
    {
        return "name=\"" + QString::fromStdString(kernelName(rom(chip))) + "\"";
    }
    static QString kernelLabel(uint8_t chip)
    {
        return "kernel_name=\"" + QString::fromStdString(kernelName(rom(chip))) + "\"";
    }
};

QTEST_GUILESS_MAIN(TestLogHttpText)
#include "tst_log_http_text.moc"
