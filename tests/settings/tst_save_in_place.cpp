// The save in place (a folder that takes no new file, a file that is a bind
// mount's target): killed at every call it makes that changes the file,
// and inside every write at every page the kernel may cut it at, and by
// real kills from outside during multi-page saves, the file must read as
// the old settings or the new, never a mixture. A file-call shim in a child
// process cuts the writes and ends the process.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/file_error.h"
#include "settings/file_replace.h"
#include "settings/ini_file.h"
#include "settings/save_journal.h"
#include "tests/settings/settings_folder.h"

using settings_test::baFileAt;
using settings_test::boPutFileAt;

namespace {

constexpr off_t kPage = 4096;

// Settings of about `bytes` bytes whose every value says `tag`, so that
// any mixture of two of them differs from both.
QByteArray baSettingsOf(qsizetype bytes, char tag)
{
    QByteArray outL = "; written by hand\r\n[Port]\r\nNumber=" + QByteArray(1, tag) + "\r\n";
    for (int i = 0; outL.size() < bytes; ++i)
        outL += "[Section " + QByteArray::number(i) + "]\r\nKey=" + QByteArray(40, tag)
                + "\r\n; comment " + QByteArray::number(i) + "\r\n";
    return outL;
}

// The calls of a save, as the shim saw them: which, and a write's offset
// and length.
enum class Call {
    Write,
    Flush,
    Cut,
    Rename
};
struct CallSeen {
    Call call;
    off_t offset = 0;
    size_t length = 0;
};

// The shim: renames fail as for a bind mount's target; the calls are
// listed; the call numbered gStopAt ends the process (a write after its
// first gCutBytes bytes).
std::vector<CallSeen> gSeen;
int gStopAt = -1;
size_t gCutBytes = 0;

void Arrive(const CallSeen &seen)
{
    if (int(gSeen.size()) == gStopAt)
        ::raise(SIGKILL);
    gSeen.push_back(seen);
}

ssize_t ShimWrite(int fd, const void *buf, size_t count, off_t offset)
{
    // The kernel writes the pages before the cut, then the kill lands.
    if (int(gSeen.size()) == gStopAt && gCutBytes > 0
        && ::pwrite(fd, buf, qMin(count, gCutBytes), offset) < 0)
        ::_exit(4);
    Arrive({Call::Write, offset, count});
    return ::pwrite(fd, buf, count, offset);
}
// A kill leaves the page cache as it was, which is what a reader sees: the
// disk's own flush only costs time here (the real one runs in the real
// kills below).
int ShimFlush(int)
{
    Arrive({Call::Flush});
    return 0;
}
int ShimCut(int fd, off_t length)
{
    Arrive({Call::Cut, length});
    return ::ftruncate(fd, length);
}
int ShimRename(const char *, const char *)
{
    Arrive({Call::Rename});
    errno = EBUSY;
    return -1;
}

const TFileCalls kShim{ShimWrite, ShimFlush, ShimCut, ShimRename};

// A rename that fails as for a bind mount's target, nothing else changed.
int BusyRename(const char *, const char *)
{
    errno = EBUSY;
    return -1;
}
const TFileCalls kBusy{::pwrite, ::fsync, ::ftruncate, BusyRename};

// Where a write of `length` bytes at `offset` may end when the kernel cuts
// it at a page: after 0 bytes, and at every page boundary inside it.
std::vector<size_t> PageCuts(off_t offset, size_t length)
{
    std::vector<size_t> cutsL{0};
    for (off_t at = (offset / kPage + 1) * kPage; at < offset + off_t(length); at += kPage)
        cutsL.push_back(size_t(at - offset));
    return cutsL;
}

// Without the line ends at its end.
QByteArray baTrimmed(QByteArray bytes)
{
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

}  // namespace

class TestSaveInPlace : public settings_test::SettingsFolderTest {
    Q_OBJECT

private slots:
    void busyOrCrossDeviceRenameSavesInPlace_data();
    void busyOrCrossDeviceRenameSavesInPlace();
    void bindMountTargetIsSaved();
    void cutAtEveryCallAndPage_data();
    void cutAtEveryCallAndPage();
    void realKillsDuringMultiPageSaves();
    void aCopyLeftByAKillIsReadByHand();

private:
    // What the reader makes of `bytes`: the settings as a save writes them.
    QByteArray baAsRead(const QByteArray &bytes);
    QTemporaryDir expected_;
};

QByteArray TestSaveInPlace::baAsRead(const QByteArray &bytes)
{
    const QString pathL = expected_.filePath(QStringLiteral("expected.txt"));
    if (!boPutFileAt(pathL, bytes))
        qFatal("cannot write %s", qPrintable(pathL));
    return TIniFile(pathL).baContents();
}

void TestSaveInPlace::busyOrCrossDeviceRenameSavesInPlace_data()
{
    QTest::addColumn<int>("renameErrno");
    QTest::newRow("EBUSY: a bind mount's target") << EBUSY;
    QTest::newRow("EXDEV: across file systems") << EXDEV;
}

// The rename fails; the file is written in place, whole, with no copy
// left and no temporary file.
void TestSaveInPlace::busyOrCrossDeviceRenameSavesInPlace()
{
    QFETCH(int, renameErrno);
    static int sErrnoL = 0;
    sErrnoL = renameErrno;
    const TFileCalls callsL{::pwrite, ::fsync, ::ftruncate, [](const char *, const char *) {
                                errno = sErrnoL;
                                return -1;
                            }};
    PutFile(baSettingsOf(300, 'o'));
    const QByteArray newL = baSettingsOf(9000, 'n');
    SetFileCalls(&callsL);
    try {
        ReplaceFileWhole(sPath(), newL);
    } catch (const IniFileError &e) {
        SetFileCalls(nullptr);
        QFAIL(e.what());
    }
    SetFileCalls(nullptr);
    QCOMPARE(baFile(), newL);
    QCOMPARE(slFolderEntries(), QStringList{QStringLiteral("QVR264ini.txt")});
}

// A settings file that is a bind mount's target, in a mount namespace of
// the test's own: the rename fails with EBUSY and the save goes in place,
// into the file mounted there.
void TestSaveInPlace::bindMountTargetIsSaved()
{
    if (::geteuid() != 0)
        QSKIP("a bind mount needs root (a mount namespace of the test's own)");
    const QString sourceL = folder().filePath(QStringLiteral("mounted.txt"));
    QVERIFY(boPutFileAt(sourceL, baSettingsOf(300, 'o')));
    PutFile(baSettingsOf(100, 'x'));
    const QByteArray newL = baSettingsOf(9000, 'n');
    const QByteArray targetL = QFile::encodeName(sPath());
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        if (::mount(QFile::encodeName(sourceL).constData(), targetL.constData(), nullptr, MS_BIND,
                    nullptr)
            != 0)
            ::_exit(77);
        // A rename over the mount point fails as the save will find it.
        const QByteArray otherL = QFile::encodeName(folder().filePath(QStringLiteral("other")));
        if (!boPutFileAt(folder().filePath(QStringLiteral("other")), "x")
            || ::rename(otherL.constData(), targetL.constData()) == 0 || errno != EBUSY)
            ::_exit(2);
        ::unlink(otherL.constData());
        try {
            ReplaceFileWhole(sPath(), newL);
        } catch (const IniFileError &e) {
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    QVERIFY(pid > 0);
    int iStatusL = 0;
    QCOMPARE(::waitpid(pid, &iStatusL, 0), pid);
    QVERIFY(WIFEXITED(iStatusL));
    if (WEXITSTATUS(iStatusL) == 77)
        QSKIP("no mount namespace here (a container without CAP_SYS_ADMIN)");
    QCOMPARE(WEXITSTATUS(iStatusL), 0);
    QCOMPARE(baFileAt(sourceL), newL);
    QVERIFY(!QDir(folder().path())
                 .entryList({QStringLiteral(".QVR264ini.txt.*")}, QDir::Files | QDir::Hidden)
                 .size());
}

void TestSaveInPlace::cutAtEveryCallAndPage_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("written");
    const QByteArray smallL = baSettingsOf(300, 'a');
    const QByteArray pageL = baSettingsOf(4000, 'b');
    const QByteArray twentyL = baSettingsOf(20 * 1024, 'c');
    const QByteArray twentyOtherL = baSettingsOf(20 * 1024 + 777, 'd');
    const QByteArray bigL = baSettingsOf(2 * 1024 * 1024, 'e');
    const QByteArray bigOtherL = baSettingsOf(2 * 1024 * 1024 + 3000, 'f');
    QTest::newRow("300 B to 20 KB") << smallL << twentyL;
    QTest::newRow("20 KB to 300 B") << twentyL << smallL;
    QTest::newRow("20 KB to 20.8 KB") << twentyL << twentyOtherL;
    QTest::newRow("20.8 KB to one page") << twentyOtherL << pageL;
    QTest::newRow("2 MB to 2 MB") << bigL << bigOtherL;
    QTest::newRow("300 B to 200 KB") << smallL << baSettingsOf(200 * 1024, 'g');
    // A save over the copy a killed save left behind.
    const QByteArray leftL = smallL + "\n\n" + baJournalHeader(twentyL) + twentyL.left(5000);
    QTest::newRow("over a copy a kill left") << leftL << twentyOtherL;
    const QByteArray wholeL =
        twentyOtherL.left(3000) + smallL.mid(3000) + "\n" + baJournalHeader(pageL) + pageL;
    QTest::newRow("over a whole copy a kill left") << wholeL << twentyL;
}

// Every call of the save that changes the file, and every page cut of every
// write: the process ends there, and the file reads as the old settings or
// the new.
void TestSaveInPlace::cutAtEveryCallAndPage()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, written);
    QVERIFY(expected_.isValid());
    const QByteArray oldReadL = baTrimmed(baSavedContent(old));
    const QByteArray newReadL = baTrimmed(written);
    QVERIFY(oldReadL != newReadL);

    // In memory where the machine has a tmpfs: a file cut and written again
    // thousands of times costs ext4 a flush each time, and a kill's effect
    // is the page cache's either way.
    const QString shmL = QStringLiteral("/dev/shm");
    const auto memL = QFileInfo(shmL).isWritable()
                          ? std::make_unique<QTemporaryDir>(shmL + QStringLiteral("/qvr264-XXXXXX"))
                          : std::make_unique<QTemporaryDir>();
    QVERIFY(memL->isValid());
    const QString pathL = memL->filePath(QStringLiteral("QVR264ini.txt"));
    const auto putOldL = [&] {
        if (!boPutFileAt(pathL, old))
            qFatal("cannot write %s", qPrintable(pathL));
    };

    // The calls of a save left to finish.
    putOldL();
    gSeen.clear();
    gStopAt = -1;
    SetFileCalls(&kShim);
    ReplaceFileWhole(pathL, written);
    SetFileCalls(nullptr);
    const std::vector<CallSeen> callsL = gSeen;
    QCOMPARE(baFileAt(pathL), written);

    int iKillsL = 0, iCutsL = 0, iOldL = 0, iNewL = 0;
    for (int k = 0; k < int(callsL.size()); ++k) {
        const std::vector<size_t> cutsL =
            callsL[size_t(k)].call == Call::Write
                ? PageCuts(callsL[size_t(k)].offset, callsL[size_t(k)].length)
                : std::vector<size_t>{0};
        for (size_t cut : cutsL) {
            putOldL();
            const pid_t pid = ::fork();
            if (pid == 0) {
                gSeen.clear();
                gStopAt = k;
                gCutBytes = cut;
                SetFileCalls(&kShim);
                try {
                    ReplaceFileWhole(pathL, written);
                } catch (...) {
                }
                ::_exit(3);  // the call never came
            }
            QVERIFY(pid > 0);
            int iStatusL = 0;
            QCOMPARE(::waitpid(pid, &iStatusL, 0), pid);
            QVERIFY2(WIFSIGNALED(iStatusL), "the save did not reach the call");
            ++(cut > 0 ? iCutsL : iKillsL);
            // What the reader takes from the bytes, to the byte (the empty
            // lines a save pads with aside).
            const QByteArray readL = baTrimmed(baSavedContent(baFileAt(pathL)));
            QVERIFY2(
                readL == oldReadL || readL == newReadL,
                qPrintable(QStringLiteral("killed at call %1 (of %2) after %3 bytes: a mixture")
                               .arg(k)
                               .arg(callsL.size())
                               .arg(cut)));
            ++(readL == oldReadL ? iOldL : iNewL);
        }
    }
    // The reader parses what it takes as the settings; the next save puts
    // the file right, whatever a kill left.
    QCOMPARE(TIniFile(pathL).baContents(), baAsRead(written));
    ReplaceFileWhole(pathL, written);
    QCOMPARE(baFileAt(pathL), written);
    qInfo(
        "%d calls: %d kills at a call, %d inside a write at a page; %d read as the old "
        "settings, %d as the new, none mixed",
        int(callsL.size()), iKillsL, iCutsL, iOldL, iNewL);
}

// A child saves two 2 MB contents in turn, in place, for ever; killed from
// outside at random moments (a kill may stop a write at a page), the file
// reads as one of the two.
void TestSaveInPlace::realKillsDuringMultiPageSaves()
{
    QVERIFY(expected_.isValid());
    const QByteArray aL = baSettingsOf(2 * 1024 * 1024, 'a');
    const QByteArray bL = baSettingsOf(2 * 1024 * 1024 + 5000, 'b');
    const QByteArray aReadL = baAsRead(aL);
    const QByteArray bReadL = baAsRead(bL);
    PutFile(aL);
    QElapsedTimer timerL;
    timerL.start();
    SetFileCalls(&kBusy);
    ReplaceFileWhole(sPath(), bL);
    SetFileCalls(nullptr);
    const qint64 iSaveUsL = qMax<qint64>(timerL.nsecsElapsed() / 1000, 1000);

    constexpr int kKills = 40;
    std::mt19937 randomL(std::random_device{}());
    std::uniform_int_distribution<qint64> delayL(0, 3 * iSaveUsL);
    int iAL = 0, iBL = 0, iCopyLeftL = 0;
    for (int i = 0; i < kKills; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            SetFileCalls(&kBusy);
            for (unsigned n = 0;; ++n) {
                try {
                    ReplaceFileWhole(sPath(), n % 2 ? aL : bL);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        QVERIFY(pid > 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayL(randomL)));
        ::kill(pid, SIGKILL);
        int iStatusL = 0;
        QCOMPARE(::waitpid(pid, &iStatusL, 0), pid);
        QVERIFY2(WIFSIGNALED(iStatusL), "the saving child ended by itself");
        const QByteArray rawL = baFile();
        if (rawL != aL && rawL != bL)
            ++iCopyLeftL;
        const QByteArray readL = TIniFile(sPath()).baContents();
        QVERIFY2(readL == aReadL || readL == bReadL,
                 qPrintable(QStringLiteral("kill %1: a mixture").arg(i)));
        ++(readL == aReadL ? iAL : iBL);
    }
    qInfo(
        "%d kills during 2 MB saves in place (%lld us a save): %d read as one content, %d as "
        "the other, none mixed; %d caught the file with its copy beside it",
        kKills, static_cast<long long>(iSaveUsL), iAL, iBL, iCopyLeftL);
}

// The copy a killed save leaves is plain INI below a comment line: the
// file reads by hand, and the settings in force are those beneath it.
void TestSaveInPlace::aCopyLeftByAKillIsReadByHand()
{
    const QByteArray oldL = "[Port]\r\nNumber=1\r\n";
    const QByteArray newL = "[Port]\r\nNumber=2\r\n";
    const QByteArray leftL = newL + "\n" + baJournalHeader(newL) + newL;
    QVERIFY(baJournalHeader(newL).startsWith("\n; "));
    QVERIFY(baJournalHeader(newL).endsWith("replace everything above this line\n"));
    PutFile(leftL);
    QCOMPARE(TIniFile(sPath()).ReadString("Port", "Number", "?"), QStringLiteral("2"));
    // A copy cut short leaves the settings above it in force.
    PutFile(oldL + "\n" + baJournalHeader(newL) + newL.left(newL.size() - 3));
    QCOMPARE(TIniFile(sPath()).ReadString("Port", "Number", "?"), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestSaveInPlace)
#include "tst_save_in_place.moc"
