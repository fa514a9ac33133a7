#include "tools/log/driver_session.h"

#include "tmexdriver/api/IBTMEXPW.h"

namespace qvr264log {

DriverSession::DriverSession(int16_t adapterType, int16_t portNum)
    : adapterType_(adapterType), portNum_(portNum)
{
}

DriverSession::~DriverSession() = default;

void DriverSession::end()
{
    session_.reset();
    setUp_ = false;
}

bool DriverSession::ready(std::string &whyNot)
{
    if (setUp_)
        return true;
    if (!session_) {
        session_.emplace(portNum_, adapterType_);
        if (!session_->started()) {
            // The driver has written the system's reason on standard error.
            whyNot = "the port cannot be opened (driver result "
                     + std::to_string(session_->handle()) + ")";
            session_.reset();
            return false;
        }
    }
    const int16_t r = session_->setup();
    if (r == kSetupOk) {
        setUp_ = true;
        setupFailedOnce_ = false;
        return true;
    }
    whyNot = r == kSetupNoAdapter  ? "set-up: no adapter answered"
             : r == kSetupShorted ? "set-up: the 1-Wire line is shorted"
                                  : "set-up failed (driver result " + std::to_string(r) + ")";
    // Twice in a row: the port itself may be stale (a device unplugged and
    // back under the same name), so the next try starts a new session.
    if (setupFailedOnce_)
        end();
    setupFailedOnce_ = !setupFailedOnce_;
    return false;
}

}  // namespace qvr264log
