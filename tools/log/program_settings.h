// The window program's adapter type and port number, read from its
// settings file, so the logger reads the network the program is set to.
#ifndef TOOLS_LOG_PROGRAM_SETTINGS_H
#define TOOLS_LOG_PROGRAM_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvr264log {

// Where the program's settings file may be: beside this executable (both
// installed in one folder), then where a build puts the program.
std::vector<std::string> programSettingsCandidates();

// Fills `adapterType` and `portNum` from the first candidate file that
// exists, leaving a value unchanged where its key is missing or holds no
// number (said in `notes`). Returns the file read, or empty when none.
std::string readProgramPortSettings(const std::vector<std::string> &candidates,
                                    int16_t &adapterType, int16_t &portNum,
                                    std::vector<std::string> &notes);

}  // namespace qvr264log

#endif
