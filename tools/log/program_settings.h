// The window program's adapter type and port number, read from its
// settings file, so the logger reads the network the program is set to.
#ifndef TOOLS_LOG_PROGRAM_SETTINGS_H
#define TOOLS_LOG_PROGRAM_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvr264log {

// Where the program's settings file may be, in this order: beside this
// executable, where a build puts the program, the user's config folder
// ($XDG_CONFIG_HOME/qvr264/, else ~/.config/qvr264/).
std::vector<std::string> programSettingsCandidates();

// Fills `adapterType` and `portNum` from the first candidate file that
// exists, leaving a value unchanged where its key is missing or holds no
// number (said in `notes`). Returns the file read, or empty when none.
std::string readProgramPortSettings(const std::vector<std::string> &candidates,
                                    int16_t &adapterType, int16_t &portNum,
                                    std::vector<std::string> &notes);

}  // namespace qvr264log

#endif
