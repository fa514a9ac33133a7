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

// What the latest reset the calling thread's calls made (TMAccess,
// TMStrongAccess, a search, Skip ROM; a TMSetup that found the line shorted)
// learnt of the 1-Wire line. A call that made no reset (a search with
// nothing left to find, a call refused before it reached the line) leaves
// it; each TMSetup starts it afresh. The eight calls' results say only "no
// chip" for an empty line and for a shorted one alike; a caller that
// reports a short asks here.
//
// A kernel 1-Wire master (adapter type 20) cannot tell a short: its reset
// reply reads a line held low as a presence pulse (Answered, and the bytes
// read are zeros, the all-zero scratchpad), or gives no presence
// (SilentUnsure).
enum class LineCondition {
    Unknown,      // no reset yet since TMSetup, or the adapter failed in it
    Answered,     // a presence pulse
    Silent,       // no presence pulse, and the adapter says the line is not shorted
    Shorted,      // the adapter says the line is shorted
    SilentUnsure  // no presence pulse, from an adapter that cannot see a short
};
LineCondition lineCondition();

// lineCondition() in words for the user, with the device: "the 1-Wire line
// is shorted on /dev/ttyUSB0: check the wiring ..."; "" for Unknown and
// Answered.
std::string lineReason();

}  // namespace tmex

#endif
