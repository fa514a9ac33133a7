// How a save in place keeps the file whole: the new content goes first
// after the old one, beneath a comment line that gives its length and a
// check of its bytes; only once that is durable is the content copied to
// the front and the file cut to it. A reader takes the last such copy that
// is whole, else what stands before the first one, so a save killed at any
// moment (also inside a write the kernel cuts at a page) reads as the old
// settings or the new, never a mixture. The line is an INI comment: by
// hand the file still reads as plain INI, the copy beneath the line being
// the settings in force.
#ifndef SETTINGS_SAVE_JOURNAL_H
#define SETTINGS_SAVE_JOURNAL_H

#include <QByteArray>

// The comment line that goes before the copy of `content`, with a line end
// in front so that it starts a line whatever came before.
QByteArray baJournalHeader(const QByteArray &content);

// What a settings file's bytes hold: the last whole copy, or the bytes
// before the first copy where none is whole, or all of them where there is
// none.
QByteArray baSavedContent(const QByteArray &fileBytes);

#endif
