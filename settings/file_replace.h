// Replacing a small file whole, so that a reader (or a program killed at any
// moment) finds either the old file or the new one, never a mixture.
//
// The new bytes go to a temporary file in the same folder, named
// ".<file name>.<process id>.<count>.tmp", which is flushed to the disk and
// then renamed over the old file. A temporary file that a failed write made
// is removed at once; those that earlier runs left behind when they were
// killed (of this file name, whose process is gone) are removed by the next
// replacement.
//
// Where the folder takes no new file (or the rename fails as it does for a
// bind mount's target, EBUSY, or across file systems, EXDEV) but the file
// itself is writable, the file is overwritten in place instead, in a way
// that cannot mix the old and the new (save_journal.h): the new content is
// written after the old one beneath a line with its length and check,
// flushed, copied to the front, flushed, and the file cut to it. That is
// done only once the space for it is reserved, and the old bytes are kept
// to put back should a write still fail, so a full disk or a size limit
// leaves the old file byte for byte.
//
// A read-only file stays unchanged: the write fails. A symbolic link is
// never replaced: the file it leads to is (through any chain of links), or
// is made, for a dangling link whose folder exists; a failure then names
// that file as well as the link. An existing file keeps its permissions
// (and, where allowed, its owner).
#ifndef SETTINGS_FILE_REPLACE_H
#define SETTINGS_FILE_REPLACE_H

#include <unistd.h>

#include <cstdio>

#include <QByteArray>
#include <QString>

// Throws IniFileError ("Cannot write the file ...") when the file could not
// be replaced; boFileUnchanged() then says whether it is as it was.
void ReplaceFileWhole(const QString &path, const QByteArray &bytes);

// The moments between the steps of a replacement, where a kill may fall.
enum class ReplaceStep {
    TempFileWritten,      // the new bytes are durable in the temporary file
    Renamed,              // the temporary file has taken the file's name
    CopyWrittenInPlace,   // in place: the copy after the old bytes is durable
    FrontWrittenInPlace,  // in place: the new bytes are durable at the front too
    CutInPlace            // in place: the file is cut to the new length
};
// For the tests: `hook` is called at each of those moments (nullptr: none),
// so a test can end the process exactly there.
using ReplaceStepHook = void (*)(ReplaceStep step);
void SetReplaceStepHook(ReplaceStepHook hook);

// For the tests: the calls a replacement changes files with, so a test can
// cut a write short or end the process at any one of them.
struct TFileCalls {
    ssize_t (*pwrite)(int fd, const void *buf, size_t count, off_t offset) = ::pwrite;
    int (*fsync)(int fd) = ::fsync;
    int (*ftruncate)(int fd, off_t length) = ::ftruncate;
    int (*rename)(const char *from, const char *to) = ::rename;
};
// nullptr: the system's own.
void SetFileCalls(const TFileCalls *calls);

#endif
