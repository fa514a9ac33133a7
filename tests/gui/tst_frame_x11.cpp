// The readings window's frame under a real X server and window manager: the
// hints the window carries, and what the window does when the window manager
// minimises or closes it anyway. Runs the program itself, copied to a
// folder of its own so its settings file lands there; skipped where Xvfb,
// openbox, xprop, xwininfo or xdotool are missing. QVR264_X_DISPLAY names the
// display number to use; without it the test finds a free one.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Motif window manager hints, as the X property carries them.
constexpr unsigned kMwmHintsFunctions = 1u << 0;
constexpr unsigned kMwmFuncAll = 1u << 0;
constexpr unsigned kMwmFuncMinimize = 1u << 3;
constexpr unsigned kMwmFuncMaximize = 1u << 4;
constexpr unsigned kMwmFuncClose = 1u << 5;

const QString kReadingsTitle = QStringLiteral("Temperature readings from QV264");

}  // namespace

class TestFrameX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readingsWindowHasNoButtonsToUse();

private:
    QString run(const QString &tool, const QStringList &args);
    QString mapState(const QString &window);
    bool waitForMapState(const QString &window, const QString &state);
    bool waitForRootProperty(const QString &property, const QString &text);

    QProcess xvfb_;
    QProcess windowManager_;
    QProcess program_;
    QTemporaryDir folder_;
    QString display_;
};

QString TestFrameX11::run(const QString &tool, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString TestFrameX11::mapState(const QString &window)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Map State: (\\w+)"))
            .match(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
    return m.hasMatch() ? m.captured(1) : QString();
}

bool TestFrameX11::waitForMapState(const QString &window, const QString &state)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        if (mapState(window) == state)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Polls the root window's property until its value holds `text`: how the
// test knows the X server takes connections and the window manager runs.
bool TestFrameX11::waitForRootProperty(const QString &property, const QString &text)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), property}).contains(text))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestFrameX11::initTestCase()
{
    for (const char *tool : {"Xvfb", "openbox", "xprop", "xwininfo", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    QVERIFY(folder_.isValid());

    const QByteArray chosen = qgetenv("QVR264_X_DISPLAY");
    if (!chosen.isEmpty()) {
        display_ = QStringLiteral(":") + QString::fromLatin1(chosen);
        xvfb_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(xvfb_.waitForStarted());
        // Any answer from the server, the property being there or not.
        QVERIFY2(waitForRootProperty(QStringLiteral("_NET_SUPPORTING_WM_CHECK"),
                                     QStringLiteral("_NET_SUPPORTING_WM_CHECK")),
                 "Xvfb took no connection");
    } else {
        // A display number away from the low ones other servers take; Xvfb
        // names it on fd 1 once it takes connections, and ends at once where
        // the number is taken.
        for (int iTry = 0; iTry < 20 && display_.isEmpty(); ++iTry) {
            const QString number = QString::number(QRandomGenerator::global()->bounded(200, 4000));
            xvfb_.start(QStringLiteral("Xvfb"),
                        {QStringLiteral(":") + number, QStringLiteral("-displayfd"),
                         QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
            QVERIFY(xvfb_.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine() || xvfb_.state() == QProcess::NotRunning,
                                     10000);
            if (xvfb_.canReadLine())
                display_ = QStringLiteral(":") + QString::fromLatin1(xvfb_.readLine().trimmed());
            else
                xvfb_.waitForFinished();
        }
        QVERIFY2(!display_.isEmpty(), "no free display for Xvfb");
    }
    QVERIFY2(xvfb_.state() == QProcess::Running, xvfb_.readAllStandardError().constData());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    windowManager_.setProcessEnvironment(env);
    windowManager_.start(QStringLiteral("openbox"), {});
    QVERIFY(windowManager_.waitForStarted());
    // openbox names its check window on the root once it manages the screen.
    QVERIFY2(waitForRootProperty(QStringLiteral("_NET_SUPPORTING_WM_CHECK"),
                                 QStringLiteral("window id #")),
             "openbox did not take the screen");

    const QString copy = folder_.filePath(QStringLiteral("qvr264"));
    QVERIFY(QFile::copy(QStringLiteral(QVR264_PROGRAM), copy));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(folder_.path());
    program_.start(copy, {});
    QVERIFY(program_.waitForStarted());
}

void TestFrameX11::cleanupTestCase()
{
    for (QProcess *p : {&program_, &windowManager_, &xvfb_}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
}

void TestFrameX11::readingsWindowHasNoButtonsToUse()
{
    const QString window =
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--name"), kReadingsTitle})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .value(0);
    QVERIFY2(!window.isEmpty(), "the readings window did not appear");
    QVERIFY(waitForMapState(window, QStringLiteral("IsViewable")));

    // Moving and resizing only: no minimise, maximise or close.
    const QString hints = run(QStringLiteral("xprop"),
                              {QStringLiteral("-id"), window, QStringLiteral("_MOTIF_WM_HINTS")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= (0x[0-9a-f]+), (0x[0-9a-f]+)")).match(hints);
    QVERIFY2(m.hasMatch(), qPrintable(hints));
    const unsigned flags = m.captured(1).toUInt(nullptr, 16);
    const unsigned functions = m.captured(2).toUInt(nullptr, 16);
    QVERIFY2(flags & kMwmHintsFunctions, qPrintable(hints));
    QVERIFY2(!(functions & (kMwmFuncAll | kMwmFuncMinimize | kMwmFuncMaximize | kMwmFuncClose)),
             qPrintable(hints));

    // openbox offers minimise and close whatever the hints say; the window
    // comes back, and stays open.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
    QVERIFY(waitForMapState(window, QStringLiteral("IsViewable")));
    // Alt+F4 is openbox's close: it asks the window to close.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                    window, QStringLiteral("key"), QStringLiteral("alt+F4")});
    // Nothing is to happen, so the window is watched for a while: it stays
    // up and the program runs.
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < 500) {
        QCOMPARE(mapState(window), QStringLiteral("IsViewable"));
        QCOMPARE(program_.state(), QProcess::Running);
        QTest::qWait(50);
    }
}

QTEST_GUILESS_MAIN(TestFrameX11)
#include "tst_frame_x11.moc"
