// Every binary answers --help and --version, refuses an option it does not
// know with exit code 2 and a hint, and starts its messages with its name.
#include <QProcess>
#include <QtTest>

#include "tests/commands/binaries.h"
#include "tests/commands/run_binary.h"

class TestCommandManners : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void programWithoutADisplaySaysSoInOneLine_data();
    void programWithoutADisplaySaysSoInOneLine();
    void programOptionsItCannotUse_data();
    void programOptionsItCannotUse();
    void benchmarksRefuseASizeTheyCannotUse_data();
    void benchmarksRefuseASizeTheyCannotUse();
};

void TestCommandManners::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern stdout matches whole
    QTest::addColumn<QString>("err");  // likewise stderr
    for (const BinaryRow &b : kBinaries) {
        const QString name = QString::fromLatin1(b.name);
        const QString n = QRegularExpression::escape(name);
        const QString hint = "Try '" + n + " --help' for what it takes\\.\n";
        QTest::newRow(qPrintable(name + " --help"))
            << b.path << QStringList{"--help"} << 0 << "usage: " + n + "[ \n](.|\n)*"
            << "";
        QTest::newRow(qPrintable(name + " --help after another argument"))
            << b.path << QStringList{"7", "--help"} << 0 << "usage: " + n + "[ \n](.|\n)*"
            << "";
        QTest::newRow(qPrintable(name + " --version"))
            << b.path << QStringList{"--version"} << 0
            << n + " " + QRegularExpression::escape(QStringLiteral(QVR264_VERSION)) + "\n"
            << "";
        QTest::newRow(qPrintable(name + " unknown option"))
            << b.path << QStringList{"--no-such-option"} << 2 << ""
            << n + ": unknown option --no-such-option\n" + hint;
    }
}

void TestCommandManners::answers()
{
    QFETCH(QString, path);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Outcome o = runBinary(path, args);
    QVERIFY2(o.exitCode == exitCode, qPrintable(QString::number(o.exitCode) + " " + o.err));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(o.out).hasMatch(),
             qPrintable(o.out));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(o.err).hasMatch(),
             qPrintable(o.err));
}

// A benchmark's one argument, its size, is a number in its range or is
// refused before anything runs.
void TestCommandManners::benchmarksRefuseASizeTheyCannotUse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");  // a pattern stderr matches whole
    const QStringList benchmarks{"ds2480b-bench", "qvr264-bench-driver", "bench_insert_line_on_top",
                                 "bench_readings_pane", "bench_soak_repeat"};
    for (const BinaryRow &b : kBinaries) {
        const QString name = QString::fromLatin1(b.name);
        if (!benchmarks.contains(name))
            continue;
        const QString n = QRegularExpression::escape(name);
        const QString hint = "Try '" + n + " --help' for what it takes\\.\n";
        const QString refused = n + ": [^\n]+\n" + hint;
        for (const char *arg : {"12x", "", "0", "-5", "99999999999999999999", "1e999"})
            QTest::newRow(qPrintable(name + " [" + arg + "]"))
                << b.path << QStringList{arg} << refused;
        QTest::newRow(qPrintable(name + " a second argument"))
            << b.path << QStringList{"7", "8"} << n + ": unexpected argument 8\n" + hint;
    }
}

void TestCommandManners::benchmarksRefuseASizeTheyCannotUse()
{
    QFETCH(QString, path);
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Outcome o = runBinary(path, args);
    QVERIFY2(o.exitCode == 2, qPrintable(QString::number(o.exitCode) + " " + o.err));
    QCOMPARE(o.out, QString());
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(o.err).hasMatch(),
             qPrintable(o.err));
}

void TestCommandManners::programWithoutADisplaySaysSoInOneLine_data()
{
    QTest::addColumn<QString>("display");  // DISPLAY; empty: unset
    QTest::addColumn<QString>("line");     // a pattern the one line matches
    QTest::newRow("none named") << ""
                                << "qvr264: no display to show the window on \\(DISPLAY, "
                                   "WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset\\)";
    QTest::newRow("an X server that is not there")
        << ":31999"
        << "qvr264: cannot show the window: could not connect to display :31999";
}

void TestCommandManners::programWithoutADisplaySaysSoInOneLine()
{
    QFETCH(QString, display);
    QFETCH(QString, line);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    const Outcome o = runBinary(QString::fromLatin1(kBinaries[0].path), {}, env);
    QCOMPARE(o.exitCode, 1);
    QCOMPARE(o.out, QString());
    QVERIFY2(QRegularExpression("^" + line + "\n$").match(o.err).hasMatch(), qPrintable(o.err));
}

void TestCommandManners::programOptionsItCannotUse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("complaint");  // the first line of stderr
    QTest::newRow("port not a number")
        << QStringList{"--port", "abc"} << "qvr264: --port takes a whole number, not \"abc\"";
    QTest::newRow("port= empty") << QStringList{"--port="}
                                 << "qvr264: --port takes a whole number, not \"\"";
    QTest::newRow("adapter type without a value")
        << QStringList{"--adapter-type"} << "qvr264: --adapter-type needs a number";
    QTest::newRow("a word") << QStringList{"--port", "99", "demo"}
                            << "qvr264: unexpected argument demo";
}

void TestCommandManners::programOptionsItCannotUse()
{
    QFETCH(QStringList, args);
    QFETCH(QString, complaint);
    const Outcome o = runBinary(QString::fromLatin1(kBinaries[0].path), args);
    QCOMPARE(o.exitCode, 2);
    QCOMPARE(o.out, QString());
    QCOMPARE(o.err, complaint + "\nTry 'qvr264 --help' for what it takes.\n");
}

QTEST_GUILESS_MAIN(TestCommandManners)
#include "tst_command_manners.moc"
