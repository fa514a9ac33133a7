// A small INI-style settings file: read whole when opened, rewritten whole
// at every write. Names match without regard to ASCII case; the first
// occurrence of a section or key counts.
#ifndef APP_INI_FILE_H
#define APP_INI_FILE_H

#include <QString>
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
    // without sections and is not created. Throws IniFileError.
    explicit TIniFile(const QString &path);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    // The key's value, or `def` when the section or the key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;

    // Sets the key's value (adding the section at the end of the file and the
    // key at the end of its section where missing) and replaces the whole
    // file at once. Throws IniFileError.
    void WriteString(const QString &section, const QString &key, const QString &value);

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

#endif
