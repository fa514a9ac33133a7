// What qvr264-chip is asked to do, read from its command line before
// anything touches the wire: every check of the user's input is made here,
// so a bad value writes nothing to any chip.
#ifndef COMMANDS_CHIP_CHIP_REQUEST_H
#define COMMANDS_CHIP_CHIP_REQUEST_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tmexdriver/link/link.h"

namespace chipcmd {

struct AlarmRange {
    int low = 0;   // TL, whole °C
    int high = 0;  // TH
};

struct ChipRequest {
    std::vector<tmex::Rom> chips;
    int16_t portType = 99;
    int16_t portNum = 99;
    std::string device;  // given in place of a port number; "" for a number
    std::string where;   // "adapter type 5 port 0", "adapter type 5 on /dev/ttyAMA0"
    std::optional<int> resolutionBits;
    std::optional<AlarmRange> alarms;
    bool save = false;
    bool recall = false;
    bool json = false;

    bool writes() const { return resolutionBits || alarms; }
};

// Reads the arguments after the program's name. Gives false with one
// sentence in `why` for anything it cannot use.
bool parseChipRequest(const std::vector<std::string> &args, ChipRequest &request, std::string &why);

// "LOW:HIGH" in whole degrees Celsius, each -55 to 125, LOW not above HIGH.
bool parseAlarmRange(const std::string &text, AlarmRange &range, std::string &why);

}  // namespace chipcmd

#endif
