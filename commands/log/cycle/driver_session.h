// The logger's driver session on one adapter: opened and set up on demand,
// set up again after a failed call, opened afresh when that fails too, so a
// replugged adapter is picked up by the next cycle.
#ifndef COMMANDS_LOG_CYCLE_DRIVER_SESSION_H
#define COMMANDS_LOG_CYCLE_DRIVER_SESSION_H

#include <cstdint>
#include <optional>
#include <string>

#include "tmexdriver/client/session.h"

namespace qvr264log {

class DriverSession {
public:
    DriverSession(int16_t adapterType, int16_t portNum);
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    // True when the session is open and set up; otherwise `whyNot` says what
    // failed ("set-up: no adapter answered", ...).
    bool ready(std::string &whyNot);
    // The last ready() failed because the adapter found the 1-Wire line
    // shorted.
    bool lineShorted() const { return shorted_; }
    // The driver's words for the short the last ready() or probeShort()
    // found: "the 1-Wire line is shorted on /dev/ttyUSB0: check the wiring ...".
    const std::string &shortReason() const { return shortReason_; }
    // Sets the adapter up again to learn whether the line is shorted: no
    // other call tells a shorted line from one where nothing answers. True
    // when it is; the session is then not set up until the next ready().
    bool probeShort();
    // A call failed: the next ready() sets the adapter up again.
    void failed() { setUp_ = false; }
    void end();

    // The open session; only while ready() says so.
    tmex::client::Session &session() { return *session_; }

private:
    int16_t adapterType_;
    int16_t portNum_;
    std::optional<tmex::client::Session> session_;
    bool setUp_ = false;
    bool setupFailedOnce_ = false;  // the next failure reopens the port
    bool shorted_ = false;
    std::string shortReason_;
};

}  // namespace qvr264log

#endif
