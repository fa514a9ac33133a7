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
// Where the folder takes no new file but the file itself is writable, the
// file is overwritten in place instead. That is done only once the space for
// the new bytes is reserved, and the old bytes are kept to put back should a
// write still fail, so a full disk or a size limit leaves the old file byte
// for byte. A shorter new content is written padded to the old length with
// line ends, which the settings reader skips as empty lines, and made
// durable before the file is cut to its new length: a kill between the two
// leaves a file that reads as the new settings, never the new content
// followed by the old one's tail.
//
// A read-only file stays unchanged: the write fails. A symbolic link is
// never replaced: the file it leads to is (through any chain of links), or
// is made, for a dangling link whose folder exists; a failure then names
// that file as well as the link. An existing file keeps its permissions
// (and, where allowed, its owner).
#ifndef SETTINGS_FILE_REPLACE_H
#define SETTINGS_FILE_REPLACE_H

#include <QByteArray>
#include <QString>

// Throws IniFileError ("Cannot write the file ...") when the file could not
// be replaced; boFileUnchanged() then says whether it is as it was.
void ReplaceFileWhole(const QString &path, const QByteArray &bytes);

// The moments between the steps of a replacement, where a kill may fall.
enum class ReplaceStep {
    TempFileWritten,  // the new bytes are durable in the temporary file
    Renamed,          // the temporary file has taken the file's name
    PaddedInPlace,    // in place: the new bytes, padded to the old length, are durable
    CutInPlace        // in place: the file is cut to the new length
};
// For the tests: `hook` is called at each of those moments (nullptr: none),
// so a test can end the process exactly there.
using ReplaceStepHook = void (*)(ReplaceStep step);
void SetReplaceStepHook(ReplaceStepHook hook);

#endif
