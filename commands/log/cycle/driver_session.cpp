#include "commands/log/cycle/driver_session.h"

#include <vector>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/chip_reading.h"
#include "tmexdriver/client/reading_engine.h"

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
    shorted_ = false;
}

bool DriverSession::ready(std::string &whyNot)
{
    if (setUp_)
        return true;
    shorted_ = false;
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
    shorted_ = r == kSetupShorted;
    if (shorted_)
        shortReason_ = tmex::setupFailureReason();
    if (r == kSetupOk || shorted_)
        setupFailedOnce_ = false;  // the adapter answered
    if (r == kSetupOk) {
        setUp_ = true;
        return true;
    }
    whyNot = r == kSetupNoAdapter ? "set-up: no adapter answered"
             : r == kSetupShorted
                 ? (shortReason_.empty() ? tmex::client::kLineShorted : shortReason_)
                 : tmex::client::callFailure("set-up", r);
    if (shorted_)
        return false;
    // Twice in a row: the port itself may be stale (a device unplugged and
    // back under the same name), so the next try starts a new session.
    if (setupFailedOnce_)
        end();
    setupFailedOnce_ = !setupFailedOnce_;
    return false;
}

bool DriverSession::probeShort()
{
    // The driver keeps what the latest reset said of the line. Only a reset
    // that saw a presence pulse (the line held low since, nine zero bytes
    // read) or none at all leaves the question to a new set-up.
    if (const std::optional<bool> known = tmex::client::shortFromLastReset()) {
        if (*known)
            shortReason_ = tmex::lineReason();
        return *known;
    }
    setUp_ = false;
    std::string why;
    if (!ready(why))
        return shorted_;
    // A master that reads a line held low as a presence pulse (the
    // kernel's) sets up as ever there; a search tells, finding no chip.
    std::vector<tmex::Rom> all;
    if (tmex::client::searchChips(*session_, all, 1) != 0 || !all.empty()
        || tmex::lineCondition() != tmex::LineCondition::Shorted)
        return false;
    shortReason_ = tmex::lineReason();
    return true;
}

}  // namespace qvr264log
