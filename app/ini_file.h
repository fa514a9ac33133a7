// A small INI-style settings file: read whole when opened, rewritten whole
// at every write. Names match without regard to ASCII case; the first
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
// - A value is written as it stands, so blanks at its ends or a pair of
//   quotes around it are gone when it is read back; CR and LF inside a value,
//   which no line can hold, become blanks.
// - Text is UTF-8, read and written; a UTF-8 byte-order mark read is written
//   back. A file that is not valid UTF-8 is read as Latin-1 and written back
//   as UTF-8, so its characters survive though its bytes change.
//
// Replacing. Each write goes to a new file in the same folder, is flushed to
// the disk and then renamed over the old file, so the file is always either
// the old or the new one whole. Where the folder takes no new file but the
// file itself is writable, the file is overwritten in place instead. A file
// that is read-only stays unchanged: the write fails. A symbolic link is
// followed, the file it names being replaced; an existing file keeps its
// permissions (and, where allowed, its owner).
#ifndef APP_INI_FILE_H
#define APP_INI_FILE_H

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

// A file that exists but cannot be read, or cannot be written. what() names
// the file and gives the system's reason.
class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    // The names of the section's keys in their order, each name once (its
    // first spelling); empty when the section is missing.
    QStringList ReadSection(const QString &section) const;

    // Sets the key's value (adding the section at the end of the file and the
    // key at the end of its section where missing) and replaces the whole
    // file at once. Section and key names hold no line break, "]" ending a
    // section name or "=" in a key. Throws IniFileError; the file is then
    // unchanged, unless it was being overwritten in place.
    void WriteString(const QString &section, const QString &key, const QString &value);

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

#endif
