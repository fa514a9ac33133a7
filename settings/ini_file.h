// A small INI-style settings file: read whole when opened, written whole by
// UpdateFile. Names match without regard to ASCII case; the first
// occurrence of a section or key counts.
//
// Reading. Lines end in CR LF, LF or CR; each line loses its leading and
// trailing blanks and control characters, and empty lines are skipped.
// "[name]" starts a section (the name is everything between the brackets),
// a line starting with ";" is a comment, and any other line holding "=" is a
// key line split at its first "=", key and value losing their surrounding
// blanks. A value in a matching pair of double or single quotes is read
// without them; "key=" reads as an empty value, not the default.
//
// Rewriting. The file is rebuilt from what was read, in its order: sections
// as first written, keys and comments in their places, lines ended by CR LF
// (the last one too), one empty line between two sections and none after the
// last; other empty lines and the blanks around "=" are dropped. A new key
// goes at the end of its section, a new section at the end of the file.
// - Lines that are neither header, comment nor key line, and every line
//   before the first header (key lines too), are kept in their places as
//   they stand; they can be read by no key.
// - A later section or key of a name already seen is kept in its place; it
//   is neither read nor written.
// - A value is written so that it reads back as itself: as it stands, but
//   in double quotes where reading would change it (blanks or control
//   characters at its ends, or a pair of quotes around it). CR and LF inside
//   a value, which no line can hold, become blanks.
// - Text is UTF-8, read and written. A UTF-8 byte-order mark at the very
//   start is taken off when read and written back at the start; any other
//   U+FEFF (a second mark, or one after other bytes) is an ordinary
//   character of its line, read and written as such (where one would start
//   the file written, a mark goes in front of it). A file that is not
//   valid UTF-8 is read as Latin-1 and written back as UTF-8, so its
//   characters survive though its bytes change.
//
// Writing. Writes change the object only; UpdateFile replaces the file with
// the object's whole contents at once (settings/file_replace.h), so a run of
// writes reaches the disk as one replacement.
#ifndef SETTINGS_INI_FILE_H
#define SETTINGS_INI_FILE_H

#include <memory>

#include <QString>
#include <QStringList>

#include "settings/file_error.h"

class TIniFile {
public:
    // Reads the file at `path` if it exists; a missing file gives an object
    // without sections and is not created. Throws IniFileError, also for
    // something at `path` that is no regular file (a pipe would never end).
    explicit TIniFile(const QString &path);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    // The key's value, or `def` when the section or the key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;

    // The names of the sections, and of the keys of a section, that a read
    // can reach (first occurrences only), in the file's order.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;

    // Sets the key's value in the object, adding the section at the end of
    // the file and the key at the end of its section where missing. Section
    // and key names hold no line break, "]" ending a section name or "=" in
    // a key.
    void WriteString(const QString &section, const QString &key, const QString &value);

    // Replaces the file with the object's contents. Throws IniFileError;
    // boFileUnchanged() then says whether the file is as it was.
    void UpdateFile() const;

    // The bytes UpdateFile writes.
    QByteArray baContents() const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

#endif
