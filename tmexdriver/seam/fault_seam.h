// Test seam of the driver: tests build their own simulated networks, make
// chosen driver calls return chosen results, and read back the calls the
// driver received. Nothing here is used on the driver's normal path: until a
// test touches the seam, the eight calls and the tools' search behave
// exactly as without it.
#ifndef TMEXDRIVER_SEAM_FAULT_SEAM_H
#define TMEXDRIVER_SEAM_FAULT_SEAM_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tmexdriver/core/driver_call.h"
#include "tmexdriver/sim/sim_network.h"

namespace tmex::seam {

// One call as the driver received it. `args` holds the integer arguments
// (pointer arguments are left out; for TMRom the eight ROM words follow the
// handle; for the search, first (0 or 1) and the search command; for
// sessionCommand the command byte, the bytes read, pullup, whether a ROM
// was given and its eight bytes). `injected` is true when a rule below
// supplied the result (a sessionCommand's read bytes are then left as the
// caller had them).
struct CallRecord {
    Function function;
    std::vector<int32_t> args;
    int32_t result;
    bool injected;
};

// Port type 99, port `portNum` uses `network` for sessions started from now
// on (any port number may be given, a built-in one replaced; a null network
// gives the port back its built-in one). Sessions already open keep theirs.
// `strongPullup` false puts an adapter without the strong pull-up in front.
void useNetwork(int16_t portNum, std::shared_ptr<sim::Network> network, bool strongPullup = true);

// Makes the `nth` (1-based, counted from now) call of `function` return
// `result` instead of being carried out. With `byte` set, only TMTouchByte
// and sessionCommand calls that send that byte are counted. `times` consecutive matching calls
// from the nth on are replaced.
void failCall(Function function, int nth, int32_t result,
              std::optional<int16_t> byte = std::nullopt, int times = 1);

// The calls received since the last reset(), in order.
std::vector<CallRecord> calls();

// Forgets the rules, the recorded calls and the test networks, and ends
// every open session.
void reset();

}  // namespace tmex::seam

#endif
