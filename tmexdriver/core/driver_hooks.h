// What the test seam reaches inside the driver. The driver's normal path
// only tests one pointer, null unless a test has touched the seam.
#ifndef TMEXDRIVER_CORE_DRIVER_HOOKS_H
#define TMEXDRIVER_CORE_DRIVER_HOOKS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tmexdriver/core/driver_call.h"

namespace tmex {

// Locking: before() and after() run on the calling thread under the
// driver's lock. They must not call into the driver (the lock is not
// recursive) and must lock whatever tests read from other threads (the seam
// does). setCallObserver takes the same lock, so no call sees the observer
// change halfway.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    // Before a call is carried out: a value replaces the call.
    virtual std::optional<int32_t> before(seam::Function f, const int32_t *args, size_t n) = 0;
    // After it, with what the caller gets.
    virtual void after(seam::Function f, const int32_t *args, size_t n, int32_t result,
                       bool injected) = 0;
};

void setCallObserver(CallObserver *observer);

// Ends every open session and releases their ports.
void endAllSessions();

// Sessions started from now on on (portType, portNum) open the port afresh
// instead of sharing the one already open; open sessions keep theirs.
void detachPort(int16_t portType, int16_t portNum);

}  // namespace tmex

#endif
