// The error of the settings file layer: a file that exists but cannot be
// read, or a file that cannot be written.
#ifndef SETTINGS_FILE_ERROR_H
#define SETTINGS_FILE_ERROR_H

#include <stdexcept>
#include <string>
#include <utility>

// what() names the file and gives the system's reason. A failed write says
// whether the file is still exactly as it was before (or still missing):
// only an overwrite in place that failed half way and could not be undone
// leaves it otherwise.
class IniFileError : public std::runtime_error {
public:
    explicit IniFileError(const std::string &what, bool boFileUnchanged = true,
                          std::string reason = std::string())
        : std::runtime_error(what), boFileUnchangedM(boFileUnchanged), sReasonM(std::move(reason))
    {
    }
    bool boFileUnchanged() const { return boFileUnchangedM; }
    // The system's reason alone ("Too many levels of symbolic links"), where
    // the error has one.
    const std::string &sReason() const { return sReasonM; }

private:
    bool boFileUnchangedM;
    std::string sReasonM;
};

#endif
