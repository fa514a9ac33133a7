// The window program's settings file, so the logger reads the network the
// program is set to: its adapter type and port number, and the serial
// devices its [Port Devices] section gives port numbers.
#ifndef COMMANDS_LOG_PROGRAM_SETTINGS_H
#define COMMANDS_LOG_PROGRAM_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvr264log {

// Where the program's settings file may be, in this order: beside this
// executable, where a build puts the program, the user's config folder
// ($XDG_CONFIG_HOME/qvr264/, else ~/.config/qvr264/). For a logger installed
// in a system folder: the config folder, then beside it.
std::vector<std::string> programSettingsCandidates();
// The same for a logger in `exeFolder`.
std::vector<std::string> programSettingsCandidates(const std::string &exeFolder);

struct ProgramSettings {
    std::string path;  // the file read; empty when there is none
    // Empty where the file holds no number; the note then says why.
    std::optional<int16_t> adapterType, portNum;
    std::string adapterTypeNote, portNumNote;
    // Entries that could not be used: [Port Devices] ones, or a file that
    // cannot be read.
    std::vector<std::string> notes;
};

// Reads the first candidate file that exists and hands its [Port Devices]
// to the driver.
ProgramSettings readProgramSettings(const std::vector<std::string> &candidates);

}  // namespace qvr264log

#endif
