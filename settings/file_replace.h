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
// for byte. A kill in the middle of an overwrite in place can still leave a
// mixture: no folder entry can be swapped there.
//
// A read-only file stays unchanged: the write fails. A symbolic link is
// followed, the file it names being replaced; an existing file keeps its
// permissions (and, where allowed, its owner).
#ifndef SETTINGS_FILE_REPLACE_H
#define SETTINGS_FILE_REPLACE_H

#include <QByteArray>
#include <QString>

// Throws IniFileError ("Cannot write the file ...") when the file could not
// be replaced; boFileUnchanged() then says whether it is as it was.
void ReplaceFileWhole(const QString &path, const QByteArray &bytes);

#endif
