#include "settings/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include "settings/file_error.h"
#include "settings/save_journal.h"

namespace {

ReplaceStepHook gStepHook = nullptr;
const TFileCalls kSystemCalls{};
const TFileCalls *gCalls = &kSystemCalls;

void Step(ReplaceStep step)
{
    if (gStepHook)
        gStepHook(step);
}

QString sSystemReason(int iErrno)
{
    return QString::fromLocal8Bit(std::strerror(iErrno));
}

// The file a save writes: `path`, or where its symbolic links lead, made or
// not (a dangling link names the file to make). Links are followed one by
// one up to the system's own limit; a loop is left to the write, which then
// fails with the system's reason.
QString sLinkTarget(const QString &path)
{
    QString sL = path;
    for (int i = 0; i < 40; ++i) {
        const QFileInfo infoL(sL);
        if (!infoL.isSymLink())
            return sL;
        sL = infoL.symLinkTarget();
    }
    return sL;
}

// The save's path as the message names it: for a link, the file it leads
// to as well, since that is where the write failed.
QString sWhere(const QString &path, const QString &target)
{
    if (target == path)
        return QStringLiteral("\"%1\"").arg(path);
    return QStringLiteral("\"%1\" (the file that the link \"%2\" leads to)").arg(target, path);
}

[[noreturn]] void ThrowWriteError(const QString &where, int iErrno, bool boFileUnchanged = true)
{
    const QString sMsgL =
        QStringLiteral("Cannot write the file %1: %2").arg(where, sSystemReason(iErrno));
    throw IniFileError(sMsgL.toStdString(), boFileUnchanged);
}

// Writes all of `bytes` at `offset`; false with errno set on failure.
bool boWriteAllAt(int fd, const QByteArray &bytes, off_t offset)
{
    const char *pL = bytes.constData();
    qsizetype iLeftL = bytes.size();
    while (iLeftL > 0) {
        const ssize_t iDoneL = gCalls->pwrite(fd, pL, static_cast<size_t>(iLeftL), offset);
        if (iDoneL < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pL += iDoneL;
        offset += iDoneL;
        iLeftL -= iDoneL;
    }
    return true;
}

bool boReadAll(int fd, QByteArray &bytes)
{
    char bufL[16384];
    off_t offsetL = 0;
    for (;;) {
        const ssize_t iGotL = ::pread(fd, bufL, sizeof bufL, offsetL);
        if (iGotL < 0 && errno == EINTR)
            continue;
        if (iGotL < 0)
            return false;
        if (iGotL == 0)
            return true;
        bytes.append(bufL, iGotL);
        offsetL += iGotL;
    }
}

// A file system that cannot flush a file says EINVAL; the bytes are still
// written, only less sure to outlive a power loss.
bool boFlushed(int fd)
{
    return gCalls->fsync(fd) == 0 || errno == EINVAL;
}

// Flushes the folder's entry for a renamed file, where the system can.
void SyncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray baTempPrefix(const QByteArray &fileName)
{
    return "." + fileName + ".";
}

// The process id in a temporary file's name ".<name>.<pid>.<count>.tmp", or
// 0 when the entry is no such name.
pid_t iTempFileOwner(const char *entry, const QByteArray &prefix)
{
    if (std::strncmp(entry, prefix.constData(), static_cast<size_t>(prefix.size())) != 0)
        return 0;
    const char *pL = entry + prefix.size();
    const auto numberL = [&pL](long long &value) {
        if (*pL < '0' || *pL > '9')
            return false;
        char *endL = nullptr;
        errno = 0;
        value = std::strtoll(pL, &endL, 10);
        pL = endL;
        return errno == 0;
    };
    long long iPidL = 0;
    long long iCountL = 0;
    if (!numberL(iPidL) || *pL++ != '.' || !numberL(iCountL) || std::strcmp(pL, ".tmp") != 0)
        return 0;
    if (iPidL <= 0 || iPidL != static_cast<pid_t>(iPidL))
        return 0;
    return static_cast<pid_t>(iPidL);
}

// Removes the temporary files that earlier runs were killed with: those of
// this file name whose process is gone. One of this process can only be a
// leftover of an earlier run that had the same id, since a write of ours
// removes its own before it returns. A process that lives may be another
// instance in the middle of its save, so its files stay. A folder that cannot
// be read is said on standard error: the save goes on, but leftovers would
// pile up unseen (as they did on 32-bit systems whose readdir() failed).
void RemoveStaleTempFiles(const QByteArray &folder, const QByteArray &fileName)
{
    const auto warnL = [&folder](int error) {
        qWarning("Cannot read the folder %s to remove temporary files of earlier runs: %s",
                 folder.constData(), std::strerror(error));
    };
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        warnL(errno);
        return;
    }
    DIR *dirL = ::fdopendir(dirFd);
    if (!dirL) {
        warnL(errno);
        ::close(dirFd);
        return;
    }
    const QByteArray prefixL = baTempPrefix(fileName);
    for (;;) {
        errno = 0;
        const dirent *entryL = ::readdir(dirL);
        if (!entryL) {
            if (errno != 0)
                warnL(errno);
            break;
        }
        const pid_t iOwnerL = iTempFileOwner(entryL->d_name, prefixL);
        if (iOwnerL == 0)
            continue;
        if (iOwnerL == ::getpid() || (::kill(iOwnerL, 0) != 0 && errno == ESRCH))
            ::unlinkat(dirFd, entryL->d_name, 0);
    }
    ::closedir(dirL);
}

// Proves that `newSize` bytes will fit where the file now holds `oldSize`:
// the blocks are reserved beyond the end without changing the file's size
// or contents. 0, or the errno of why they will not fit.
int iReserveSpace(int fd, off_t oldSize, off_t newSize)
{
    if (newSize <= oldSize)
        return 0;
    struct rlimit limitL {};
    if (::getrlimit(RLIMIT_FSIZE, &limitL) == 0 && limitL.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(newSize) > limitL.rlim_cur)
        return EFBIG;
#ifdef FALLOC_FL_KEEP_SIZE
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
#endif
    // A file system that reserves nothing: the free space must hold the
    // growth, with a block to spare for the file's own bookkeeping.
    struct statvfs fsL {};
    if (::fstatvfs(fd, &fsL) != 0)
        return errno;
    const unsigned long long uFreeL = static_cast<unsigned long long>(fsL.f_bavail) * fsL.f_frsize;
    const unsigned long long uNeedL =
        static_cast<unsigned long long>(newSize - oldSize) + fsL.f_frsize;
    return uFreeL >= uNeedL ? 0 : ENOSPC;
}

// Cuts the open file to `size` bytes, durably.
bool boCut(int fd, off_t size)
{
    return gCalls->ftruncate(fd, size) == 0 && boFlushed(fd);
}

// Where the copy of `bytes` goes in a file of `oldSize` bytes: after the old
// bytes and beyond the new content's end, so that neither the copy nor the
// front write touches the other.
off_t iJournalAt(qsizetype oldSize, const QByteArray &bytes)
{
    return static_cast<off_t>(qMax(oldSize, bytes.size()));
}

off_t iInPlaceSize(qsizetype oldSize, const QByteArray &bytes)
{
    return iJournalAt(oldSize, bytes) + baJournalHeader(bytes).size() + bytes.size();
}

// Puts `bytes` in place of the whole contents of the open file, whose bytes
// are `old`: the copy after them (save_journal.h), made durable, then the
// front, then the cut. The file reads as the old content until the copy is
// whole and as the new one from then on. On a failure the old bytes are put
// back; `restored` says whether that worked.
bool boOverwrite(int fd, const QByteArray &bytes, const QByteArray &old, bool &restored)
{
    restored = true;
    const off_t iOldSizeL = static_cast<off_t>(old.size());
    const off_t iAtL = iJournalAt(old.size(), bytes);
    const QByteArray copyL =
        QByteArray(static_cast<qsizetype>(iAtL - iOldSizeL), '\n') + baJournalHeader(bytes) + bytes;
    if (!boWriteAllAt(fd, copyL, iOldSizeL) || !boFlushed(fd)) {
        const int iErrL = errno;
        restored = boCut(fd, iOldSizeL);
        errno = iErrL;
        return false;
    }
    Step(ReplaceStep::CopyWrittenInPlace);
    // Once the front may have changed: the old bytes back at the front, then
    // the copy cut off. The failed call's errno is kept for the message.
    const auto putBackL = [&] {
        const int iErrL = errno;
        restored = boWriteAllAt(fd, old, 0) && boFlushed(fd) && boCut(fd, iOldSizeL);
        errno = iErrL;
        return false;
    };
    if (!boWriteAllAt(fd, bytes, 0) || !boFlushed(fd))
        return putBackL();
    Step(ReplaceStep::FrontWrittenInPlace);
    if (!boCut(fd, static_cast<off_t>(bytes.size())))
        return putBackL();
    Step(ReplaceStep::CutInPlace);
    return true;
}

// Where the folder takes no new file (or no rename), a file we may write
// is written in place.
bool boInPlaceWillDo(int iErrno)
{
    return iErrno == EACCES || iErrno == EPERM || iErrno == EROFS;
}

void OverwriteInPlace(const QString &where, const QByteArray &target, const QByteArray &bytes)
{
    const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        ThrowWriteError(where, errno);
    QByteArray oldL;
    struct stat stL {};
    int iErrL = 0;
    if (::fstat(fd, &stL) != 0 || !boReadAll(fd, oldL))
        iErrL = errno;
    else if (!S_ISREG(stL.st_mode))
        iErrL = EINVAL;
    else
        iErrL = iReserveSpace(fd, oldL.size(), iInPlaceSize(oldL.size(), bytes));
    if (iErrL != 0) {
        ::close(fd);
        ThrowWriteError(where, iErrL);
    }
    // A signal for the size limit would end the program; the write's error
    // is what we want.
    const auto oldHandlerL = std::signal(SIGXFSZ, SIG_IGN);
    bool boRestoredL = true;
    if (!boOverwrite(fd, bytes, oldL, boRestoredL))
        iErrL = errno;
    std::signal(SIGXFSZ, oldHandlerL);
    if (::close(fd) != 0 && iErrL == 0)
        iErrL = errno;
    if (iErrL != 0)
        ThrowWriteError(where, iErrL, boRestoredL);
}

}  // namespace

void ReplaceFileWhole(const QString &path, const QByteArray &bytes)
{
    // Replace the file a link names, not the link; a dangling link's file
    // is made where it points.
    const QString sTargetL = sLinkTarget(path);
    const QString whereL = sWhere(path, sTargetL);
    const QByteArray targetL = QFile::encodeName(sTargetL);

    struct stat stL {};
    const bool boExistsL = ::stat(targetL.constData(), &stL) == 0;
    // A read-only settings file was made so on purpose; a rename would
    // replace it all the same.
    if (boExistsL && ::access(targetL.constData(), W_OK) != 0)
        ThrowWriteError(whereL, errno);

    const QFileInfo targetInfoL(sTargetL);
    const QByteArray folderL = QFile::encodeName(targetInfoL.absolutePath());
    const QByteArray nameL = QFile::encodeName(targetInfoL.fileName());
    RemoveStaleTempFiles(folderL, nameL);

    static unsigned uTempCountL = 0;
    QByteArray tempL;
    int fd = -1;
    do {
        tempL = folderL + "/" + baTempPrefix(nameL) + QByteArray::number(::getpid()) + '.'
                + QByteArray::number(++uTempCountL) + ".tmp";
        fd = ::open(tempL.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    boExistsL ? 0600 : 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) {
        if (boExistsL && boInPlaceWillDo(errno)) {
            OverwriteInPlace(whereL, targetL, bytes);
            return;
        }
        ThrowWriteError(whereL, errno);
    }

    if (boExistsL) {
        // Keeping the owner fails for an ordinary user writing someone
        // else's file; the permissions are what matters.
        if (::fchown(fd, stL.st_uid, stL.st_gid) != 0) {
        }
        ::fchmod(fd, stL.st_mode & 07777);
    }
    const auto oldHandlerL = std::signal(SIGXFSZ, SIG_IGN);
    int iErrL = 0;
    if (!boWriteAllAt(fd, bytes, 0) || !boFlushed(fd))
        iErrL = errno;
    std::signal(SIGXFSZ, oldHandlerL);
    if (::close(fd) != 0 && iErrL == 0)
        iErrL = errno;
    bool boRenameFailedL = false;
    if (iErrL == 0) {
        Step(ReplaceStep::TempFileWritten);
        if (gCalls->rename(tempL.constData(), targetL.constData()) != 0) {
            iErrL = errno;
            boRenameFailedL = true;
        }
    }
    if (iErrL != 0) {
        ::unlink(tempL.constData());
        // A file that is a mount point (a bind mount) cannot be renamed
        // over (EBUSY), nor one across file systems (EXDEV); it can be
        // written in place.
        if (boRenameFailedL && boExistsL
            && (iErrL == EBUSY || iErrL == EXDEV || boInPlaceWillDo(iErrL))) {
            OverwriteInPlace(whereL, targetL, bytes);
            return;
        }
        ThrowWriteError(whereL, iErrL);
    }
    Step(ReplaceStep::Renamed);
    SyncFolder(folderL);
}

void SetReplaceStepHook(ReplaceStepHook hook)
{
    gStepHook = hook;
}

void SetFileCalls(const TFileCalls *calls)
{
    gCalls = calls ? calls : &kSystemCalls;
}
