// Why a session start or a port set-up failed, in words for the user: the
// device, the system's reason, and what to do. Beside the eight calls, whose
// results carry only a number.
#ifndef TMEXDRIVER_SESSION_REASONS_H
#define TMEXDRIVER_SESSION_REASONS_H

#include <string>

namespace tmex {

// Why the calling thread's latest TMExtendedStartSession failed; "" when it
// succeeded or none was made.
std::string startFailureReason();

// Why the calling thread's latest TMSetup failed; "" when it succeeded or
// none was made.
std::string setupFailureReason();

}  // namespace tmex

#endif
