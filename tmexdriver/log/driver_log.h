// What the driver tells the user: a line goes to the log hook (standard
// error, after the running program's name, unless a program has set one).
// A fault that repeats (an unplugged adapter met by every cycle of a
// logger) is said once while it lasts, and its end once.
#ifndef TMEXDRIVER_LOG_DRIVER_LOG_H
#define TMEXDRIVER_LOG_DRIVER_LOG_H

#include <string>

namespace tmex::log {

// Said every time.
void say(const std::string &line);

// A fault of `source` (a port, a master): said unless it is the fault last
// said for that source and not ended since.
void fault(const std::string &source, const std::string &line);

// The fault of `source` has ended: `line` is said when a fault was said.
void faultEnded(const std::string &source, const std::string &line);

}  // namespace tmex::log

#endif
