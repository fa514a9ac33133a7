// The real program, closed through its window and killed at random moments
// during the close and its settings save: the settings file must then hold
// exactly the old or the new content, and the temporary files that kills
// leave must be gone after the next save. Runs the program on an X server of
// its own (Xvfb), since only a real window takes a close from outside.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the program finds, and what its save makes of it: the five settings
// at their defaults (the simulated network, so the start needs no box), the
// blanks and LF line ends gone, the missing sections added.
const QByteArray kOldFile = "; kept\n[Port]\nNumber = 99\n\n\nAdapterType= 99\nExtra=1\n";
const QByteArray kNewFile =
    "; kept\r\n[Port]\r\nNumber=99\r\nAdapterType=99\r\nExtra=1\r\n\r\n"
    "[Chip]\r\nID-Chip A=1111.2222.3333.4444\r\n\r\n"
    "[Timings]\r\nTture Conversion Allowance=1000\r\n\r\n"
    "[View]\r\nShow Raw Values=Yes\r\n";

constexpr int kKills = 80;

}  // namespace

class TestSaveKilled : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedDuringTheSaveLeavesTheOldOrTheNewFile();

private:
    pid_t iStartProgram() const;
    Window iMainWindow(pid_t pid) const;
    void RequestClose(Window w) const;
    QByteArray baSettings() const;
    QStringList slTempFiles() const;

    QTemporaryDir dir_;
    pid_t xvfbPid_ = 0;
    QByteArray display_;
    Display *x_ = nullptr;
};

void TestSaveKilled::initTestCase()
{
    const QString xvfbL = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbL.isEmpty())
        QSKIP("Xvfb not found (Debian package xvfb): the kill test needs an X server");
    QVERIFY(dir_.isValid());
    // The program keeps its settings beside its executable: a copy of its
    // own in the test's folder.
    const QString programL = dir_.filePath(QStringLiteral("qvr264"));
    QVERIFY(QFile::copy(QStringLiteral(QVR264_PROGRAM), programL));
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("runtime")));
    QVERIFY(QFile::setPermissions(dir_.filePath(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner));

    // A display number of its own, away from the low ones other servers
    // (and other tests' servers) take; Xvfb names it on the pipe once it
    // takes connections, and ends at once where the number is taken.
    std::mt19937 randomL(std::random_device{}());
    for (int iTryL = 0; iTryL < 20 && !x_; ++iTryL) {
        const QByteArray numberL =
            QByteArray::number(std::uniform_int_distribution<int>(200, 4000)(randomL));
        int fdsL[2];
        QCOMPARE(::pipe(fdsL), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fdsL[0]);
            const QByteArray fdL = QByteArray::number(fdsL[1]);
            const QByteArray pathL = QFile::encodeName(xvfbL);
            const QByteArray displayL = ":" + numberL;
            ::execl(pathL.constData(), "Xvfb", displayL.constData(), "-displayfd", fdL.constData(),
                    "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fdsL[1]);
        char bufL[32] = {};
        const ssize_t iGotL = ::read(fdsL[0], bufL, sizeof bufL - 1);
        ::close(fdsL[0]);
        if (iGotL > 0) {
            display_ = ":" + QByteArray(bufL, iGotL).trimmed();
            x_ = XOpenDisplay(display_.constData());
        }
        if (x_) {
            xvfbPid_ = pid;
        } else {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    QVERIFY2(x_, "Xvfb did not start");
}

void TestSaveKilled::cleanupTestCase()
{
    if (x_)
        XCloseDisplay(x_);
    if (xvfbPid_ > 0) {
        ::kill(xvfbPid_, SIGTERM);
        ::waitpid(xvfbPid_, nullptr, 0);
    }
}

pid_t TestSaveKilled::iStartProgram() const
{
    const QByteArray programL = QFile::encodeName(dir_.filePath(QStringLiteral("qvr264")));
    const QByteArray runtimeL = QFile::encodeName(dir_.filePath(QStringLiteral("runtime")));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display_.constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeL.constData(), 1);
        // Whatever else the program may look at stays in the test's folder.
        ::setenv("XDG_CONFIG_HOME", runtimeL.constData(), 1);
        ::setenv("HOME", runtimeL.constData(), 1);
        ::execl(programL.constData(), "qvr264", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The program's main window once it is mapped, or 0 after 20 s.
Window TestSaveKilled::iMainWindow(pid_t pid) const
{
    const Atom pidAtomL = XInternAtom(x_, "_NET_WM_PID", False);
    const auto deadlineL = Clock::now() + 20s;
    while (Clock::now() < deadlineL) {
        Window rootL = 0;
        Window parentL = 0;
        Window *childrenL = nullptr;
        unsigned int nL = 0;
        Window foundL = 0;
        if (XQueryTree(x_, DefaultRootWindow(x_), &rootL, &parentL, &childrenL, &nL)) {
            for (unsigned int i = 0; i < nL && !foundL; ++i) {
                XWindowAttributes attrL;
                if (!XGetWindowAttributes(x_, childrenL[i], &attrL)
                    || attrL.map_state != IsViewable)
                    continue;
                Atom typeL = 0;
                int formatL = 0;
                unsigned long countL = 0;
                unsigned long afterL = 0;
                unsigned char *dataL = nullptr;
                if (XGetWindowProperty(x_, childrenL[i], pidAtomL, 0, 1, False, XA_CARDINAL, &typeL,
                                       &formatL, &countL, &afterL, &dataL)
                        == Success
                    && dataL && countL == 1) {
                    const auto iOwnerL =
                        static_cast<pid_t>(*reinterpret_cast<unsigned long *>(dataL));
                    char *nameL = nullptr;
                    if (iOwnerL == pid && XFetchName(x_, childrenL[i], &nameL) && nameL) {
                        if (QByteArray(nameL).startsWith("QVR264- "))
                            foundL = childrenL[i];
                        XFree(nameL);
                    }
                }
                if (dataL)
                    XFree(dataL);
            }
            if (childrenL)
                XFree(childrenL);
        }
        if (foundL)
            return foundL;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// What a window manager sends when the window's close box is clicked.
void TestSaveKilled::RequestClose(Window w) const
{
    XEvent eventL{};
    eventL.xclient.type = ClientMessage;
    eventL.xclient.window = w;
    eventL.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    eventL.xclient.format = 32;
    eventL.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    eventL.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, w, False, NoEventMask, &eventL);
    XFlush(x_);
}

QByteArray TestSaveKilled::baSettings() const
{
    QFile fileL(dir_.filePath(QStringLiteral("QVR264ini.txt")));
    return fileL.open(QIODevice::ReadOnly) ? fileL.readAll() : QByteArray("(missing)");
}

QStringList TestSaveKilled::slTempFiles() const
{
    return QDir(dir_.path())
        .entryList({QStringLiteral(".QVR264ini.txt.*.tmp")}, QDir::Files | QDir::Hidden);
}

void TestSaveKilled::killedDuringTheSaveLeavesTheOldOrTheNewFile()
{
    const auto putOldL = [this] {
        QFile fileL(dir_.filePath(QStringLiteral("QVR264ini.txt")));
        QVERIFY(fileL.open(QIODevice::WriteOnly | QIODevice::Truncate));
        fileL.write(kOldFile);
    };
    // A close left to finish gives the new file and how long a close takes.
    putOldL();
    pid_t pid = iStartProgram();
    Window w = iMainWindow(pid);
    QVERIFY(w);
    std::this_thread::sleep_for(200ms);
    auto sentL = Clock::now();
    RequestClose(w);
    int statusL = 0;
    QCOMPARE(::waitpid(pid, &statusL, 0), pid);
    const auto closeTimeL = Clock::now() - sentL;
    QVERIFY(WIFEXITED(statusL) && WEXITSTATUS(statusL) == 0);
    QCOMPARE(baSettings(), kNewFile);

    const unsigned uSeedL = std::random_device{}();
    std::mt19937 randomL(uSeedL);
    std::uniform_int_distribution<long long> delayL(
        0, std::chrono::duration_cast<std::chrono::microseconds>(closeTimeL).count());
    int iOldL = 0;
    int iNewL = 0;
    int iEndedL = 0;
    int iTempLeftL = 0;
    int iInSaveL = 0;
    for (int i = 0; i < kKills; ++i) {
        putOldL();
        const qsizetype iTempBeforeL = slTempFiles().size();
        pid = iStartProgram();
        w = iMainWindow(pid);
        QVERIFY(w);
        const auto waitL = std::chrono::microseconds(delayL(randomL));
        sentL = Clock::now();
        RequestClose(w);
        std::this_thread::sleep_until(sentL + waitL);
        ::kill(pid, SIGKILL);
        QCOMPARE(::waitpid(pid, &statusL, 0), pid);
        if (WIFEXITED(statusL))
            ++iEndedL;
        const QByteArray fileL = baSettings();
        QVERIFY2(fileL == kOldFile || fileL == kNewFile,
                 qPrintable(QStringLiteral("kill %1 after %2 us (seed %3) left: %4")
                                .arg(i)
                                .arg(waitL.count())
                                .arg(uSeedL)
                                .arg(QString::fromLatin1(fileL.toPercentEncoding(" ;=[]")))));
        ++(fileL == kOldFile ? iOldL : iNewL);
        const qsizetype iTempAfterL = slTempFiles().size();
        // A kill between the temporary file's creation and its rename
        // leaves it, whatever the stale ones the save removed first.
        if (iTempAfterL > 0 && (iTempAfterL > iTempBeforeL || fileL == kOldFile))
            ++iInSaveL;
        iTempLeftL = qMax(iTempLeftL, int(iTempAfterL));
    }
    // The next save removes what the kills left.
    putOldL();
    pid = iStartProgram();
    w = iMainWindow(pid);
    QVERIFY(w);
    RequestClose(w);
    QCOMPARE(::waitpid(pid, &statusL, 0), pid);
    QCOMPARE(baSettings(), kNewFile);
    QCOMPARE(slTempFiles(), QStringList{});

    qInfo(
        "%d kills within %lld us of the close (seed %u): %d left the old file, %d the new one "
        "(%d of them after the program had ended); about %d inside the save (a temporary file "
        "left); at most %d temporary files at a time, none after the next save",
        kKills, static_cast<long long>(delayL.max()), uSeedL, iOldL, iNewL, iEndedL, iInSaveL,
        iTempLeftL);
}

QTEST_GUILESS_MAIN(TestSaveKilled)
#include "tst_save_killed.moc"
