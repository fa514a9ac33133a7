// The error of the settings file layer: a file that exists but cannot be
// read, or a file that cannot be written.
#ifndef SETTINGS_FILE_ERROR_H
#define SETTINGS_FILE_ERROR_H

#include <stdexcept>
#include <string>

// what() names the file and gives the system's reason. A failed write says
// whether the file is still exactly as it was before (or still missing):
// only an overwrite in place that failed half way and could not be undone
// leaves it otherwise.
class IniFileError : public std::runtime_error {
public:
    explicit IniFileError(const std::string &what, bool boFileUnchanged = true)
        : std::runtime_error(what), boFileUnchangedM(boFileUnchanged)
    {
    }
    bool boFileUnchanged() const { return boFileUnchangedM; }

private:
    bool boFileUnchangedM;
};

#endif
