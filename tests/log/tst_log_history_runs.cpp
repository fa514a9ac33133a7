// The real logger's history file through what befalls it: killed (-9) in
// the middle of its writes, a disk that fills and empties again, a file
// with garbage over its header, a read-only file system, a second logger
// on the same file. Each time the lines go on, the trouble is said once,
// and Debian's sqlite3 reads the file afterwards. The full and read-only
// file systems are tmpfs mounts in a mount namespace of the test's own.
#include <csignal>

#include <QRegularExpression>

#include "tests/log/log_process.h"

using namespace logtest;

namespace {

QString sqlite3Program()
{
    return QStandardPaths::findExecutable("sqlite3", {"/usr/bin", "/bin"});
}

// sqlite3's answer to `sql` on `file`, one row a line.
QStringList ask(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(sqlite3Program(), {"-readonly", file, sql});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {"sqlite3 failed: " + QString::fromUtf8(p.readAllStandardError())};
    QStringList rows = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    rows.removeAll(QString());
    return rows;
}

// "chip|unix ms" for every good line of a CSV log.
QStringList goodLines(const QString &csv)
{
    QStringList out;
    for (const QString &l : fileLines(csv)) {
        const QStringList f = l.split(',');
        if (f.size() < 5 || f[4] != "ok")
            continue;
        const QDateTime t = QDateTime::fromString(f[0], Qt::ISODateWithMs);
        out << f[1] + "|" + QString::number(t.toMSecsSinceEpoch());
    }
    return out;
}

// The lines of `err` that speak of the history.
int historyLines(const QString &err)
{
    return int(err.split('\n').filter("history").size());
}

bool namespacesWork()
{
    QProcess p;
    p.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A shell script run in a mount namespace of its own with a 2 MB tmpfs at
// $MNT; $LOG is the logger, $CSV a log file outside the tmpfs.
struct OnTmpfs {
    QTemporaryDir dir;
    QString csv = dir.filePath("log.csv");
    QString mnt = dir.filePath("mnt");
    Outcome run(const QString &script, int ms)
    {
        QDir().mkpath(mnt);
        const QString whole = "MNT='" + mnt + "' LOG='" + QVR264_LOG_PATH + "' CSV='" + csv
                              + "'\nmount -t tmpfs -o size=2m tmpfs \"$MNT\" || exit 99\n" + script;
        return runLog({"-rm", "sh", "-c", whole}, ms, "unshare");
    }
};

QStringList logArgs(const QString &history, const QString &output, const QString &interval = "0.75")
{
    return {"--interval", interval, "--output", output, "--history", history};
}

}  // namespace

class TestLogHistoryRuns : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (sqlite3Program().isEmpty())
            QSKIP("sqlite3 is not installed (scripts/install-deps.sh test installs it)");
    }

    // Killed three times while it writes: every good line the log has is
    // in the file but for the last cycle's, which the store had not yet
    // been handed; the file opens again each time, not damaged.
    void aKillLosesOnlyTheCycleInHand()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath("h.sqlite"), csv = dir.filePath("log.csv");
        for (int run = 0; run < 3; ++run) {
            Child logger;
            logger.start(QVR264_LOG_PATH, logArgs(history, csv));
            QVERIFY(logger.waitForStarted(5000));
            const int before = int(fileLines(csv).size());
            QVERIFY(waitUntil([&] { return int(fileLines(csv).size()) >= before + 12; }, 30000));
            ::kill(pid_t(logger.processId()), SIGKILL);
            QVERIFY(logger.waitForFinished(5000));
            const QString err = QString::fromUtf8(logger.readAllStandardError());
            QVERIFY2(!err.contains("history"), qPrintable(err));
        }
        const QStringList stored = ask(history,
                                       "SELECT chips.chip || '|' || ms FROM readings"
                                       " JOIN chips ON chips.id = readings.chip");
        const QStringList logged = goodLines(csv);
        QVERIFY(logged.size() >= 30);
        // A cycle's lines lie within a second of each other; those of the
        // cycle each kill cut short may be missing, no other.
        QStringList missing;
        for (const QString &l : logged)
            if (!stored.contains(l))
                missing << l;
        QVERIFY2(missing.size() <= 3 * 2, qPrintable(missing.join(' ')));
        QCOMPARE(ask(history, "PRAGMA integrity_check"), QStringList{"ok"});
        const Outcome again = runLog(logArgs(history, csv) + QStringList{"--count", "2"});
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(!again.err.contains("history"), qPrintable(again.err));
        QCOMPARE(ask(history, "SELECT count(*) FROM readings")[0].toInt(), stored.size() + 4);
    }

    // Garbage over the file's first bytes: said once, the file kept aside
    // as it was, a new history begun, every line logged.
    void aDamagedFileIsKeptAside()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath("h.sqlite"), csv = dir.filePath("log.csv");
        QCOMPARE(runLog(logArgs(history, csv) + QStringList{"--count", "2"}).exitCode, 0);
        QFile f(history);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(512, '\xa5'));
        f.close();
        const Outcome o = runLog(logArgs(history, csv) + QStringList{"--count", "3"});
        QCOMPARE(o.exitCode, 0);
        const QRegularExpression said(
            "history .*h\\.sqlite: the file was damaged \\(.*\\); it is "
            "kept as (.*h\\.sqlite\\.damaged-\\d{8}T\\d{6}Z) and a new "
            "history begun\\n");
        const QRegularExpressionMatch m = said.match(o.err);
        QVERIFY2(m.hasMatch(), qPrintable(o.err));
        QCOMPARE(historyLines(o.err), 1);
        QFile kept(m.captured(1));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.read(512), QByteArray(512, '\xa5'));
        QCOMPARE(ask(history, "SELECT count(*) FROM readings"), QStringList{"6"});
        QCOMPARE(int(fileLines(csv).size()), 1 + 2 * 2 + 3 * 2);
    }

    // Two loggers on one file: the second says so once and logs its lines.
    void aSecondLoggerOnTheFileIsSaid()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath("h.sqlite");
        Child first;
        first.start(QVR264_LOG_PATH, logArgs(history, dir.filePath("a.csv")));
        QVERIFY(first.waitForStarted(5000));
        QVERIFY(waitUntil([&] { return fileLines(dir.filePath("a.csv")).size() >= 3; }, 20000));
        const Outcome second =
            runLog(logArgs(history, dir.filePath("b.csv")) + QStringList{"--count", "2"});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.err.count("another qvr264-log keeps its history in this file"), 1);
        QCOMPARE(historyLines(second.err), 1);
        QCOMPARE(fileLines(dir.filePath("b.csv")).size(), 5);
    }

    // A tmpfs that fills while the logger writes, then empties: one message
    // for each, every line logged, the readings from before and after kept.
    void aFullDiskIsSaidOnce()
    {
        if (!namespacesWork())
            QSKIP("no mount namespace can be made here (unshare -rm)");
        OnTmpfs fs;
        const Outcome o = fs.run(
            "\"$LOG\" --interval 0.75 --count 30 --output \"$CSV\" "
            "--history \"$MNT/h.sqlite\" &\n"
            "log=$!\n"
            "sleep 3; dd if=/dev/zero of=\"$MNT/fill\" bs=4k 2>/dev/null\n"
            "sleep 5; rm \"$MNT/fill\"\n"
            "wait $log; status=$?\n"
            "sqlite3 -readonly \"$MNT/h.sqlite\" "
            "'SELECT count(*) FROM readings' >&2\n"
            "exit $status\n",
            90000);
        QCOMPARE(o.exitCode, 0);
        QCOMPARE(
            o.err.count(QRegularExpression("history .*h\\.sqlite: the disk .*is full; "
                                           "readings are not kept on disk until there is room")),
            1);
        QCOMPARE(o.err.count("there is room again"), 1);
        QCOMPARE(int(fileLines(fs.csv).size()), 1 + 30 * 2);
        const int stored = o.err.trimmed().section('\n', -1).toInt();
        QVERIFY2(stored > 4 && stored < 60, qPrintable(o.err));
    }

    // A history on a file system that is read-only: said once, lines logged.
    void aReadOnlyFileIsSaidOnce()
    {
        if (!namespacesWork())
            QSKIP("no mount namespace can be made here (unshare -rm)");
        OnTmpfs fs;
        const Outcome o = fs.run(
            "\"$LOG\" --count 2 --interval 0.75 --output /dev/null "
            "--history \"$MNT/h.sqlite\" || exit 98\n"
            "mount -o remount,ro \"$MNT\" || exit 97\n"
            "exec \"$LOG\" --count 3 --interval 0.75 --output \"$CSV\" "
            "--history \"$MNT/h.sqlite\"\n",
            60000);
        QCOMPARE(o.exitCode, 0);
        QCOMPARE(historyLines(o.err), 1);
        QVERIFY2(o.err.contains("h.sqlite: ")
                     && (o.err.contains("without a history on disk")
                         || o.err.contains("no longer kept on disk")),
                 qPrintable(o.err));
        QCOMPARE(int(fileLines(fs.csv).size()), 1 + 3 * 2);
    }
};

QTEST_GUILESS_MAIN(TestLogHistoryRuns)
#include "tst_log_history_runs.moc"
