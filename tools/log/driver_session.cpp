#include "driver_session.h"

#include "onewire/IBTMEXPW.h"

namespace qvr264log {

DriverSession::DriverSession(int16_t adapterType, int16_t portNum)
    : adapterType_(adapterType), portNum_(portNum), buffer_(kTmexStateBufferSize)
{
}

DriverSession::~DriverSession()
{
    end();
}

void DriverSession::end()
{
    if (handle_ > 0)
        TMEndSession(handle_);
    handle_ = 0;
    setUp_ = false;
}

bool DriverSession::ready(std::string &whyNot)
{
    if (setUp_)
        return true;
    if (handle_ <= 0) {
        handle_ = TMExtendedStartSession(portNum_, adapterType_, nullptr);
        if (handle_ <= 0) {
            // The driver has written the system's reason on standard error.
            whyNot = "the port cannot be opened (driver result " + std::to_string(handle_) + ")";
            handle_ = 0;
            return false;
        }
    }
    const int16_t r = TMSetup(handle_);
    if (r == kSetupOk) {
        setUp_ = true;
        setupFailedOnce_ = false;
        return true;
    }
    whyNot = r == kSetupNoAdapter  ? "set-up: no adapter answered"
             : r == kSetupShorted ? "set-up: the 1-Wire line is shorted"
                                  : "set-up failed (driver result " + std::to_string(r) + ")";
    // Twice in a row: the port itself may be stale (a device unplugged and
    // back under the same name), so start over with a new session.
    if (setupFailedOnce_)
        end();
    setupFailedOnce_ = !setupFailedOnce_;
    return false;
}

}  // namespace qvr264log
