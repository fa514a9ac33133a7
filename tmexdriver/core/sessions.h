// The session table: handles, and the ports they share. Sessions on one
// (type, port) share one opened link, released with the last of them.
// Not locked: api.cpp serialises every call into it.
#ifndef TMEXDRIVER_CORE_SESSIONS_H
#define TMEXDRIVER_CORE_SESSIONS_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tmexdriver/link/link.h"
#include "tmexdriver/network/line_state.h"

namespace tmex {

struct OpenPort {
    int16_t portType = 0;
    int16_t portNum = 0;
    std::unique_ptr<Link> link;
    LineState line;  // shared too: the sessions share one line
    int sessions = 0;
    bool detached = false;  // no longer shared with new sessions
    bool setUp = false;     // the latest set-up of the link succeeded
    // The session whose transaction is on the line (its calls since the
    // latest reset went well), or 0. Another session's set-up must not
    // reset the line under it.
    int32_t lineUser = 0;
    bool setupPending = false;  // a set-up waits for the next reset
};

struct Session {
    std::shared_ptr<OpenPort> port;
    bool setUp = false;  // TMSetup succeeded on this session
};

class SessionTable {
public:
    // A new handle above 0, or a negative error code with `whyNot` set.
    int32_t start(int16_t portNum, int16_t portType, std::string &whyNot);
    Session *find(int32_t handle);
    bool end(int32_t handle);
    void endAll();
    void detach(int16_t portType, int16_t portNum);

private:
    int32_t nextHandle();
    void release(const std::shared_ptr<OpenPort> &port);

    std::map<int32_t, Session> sessions_;
    std::vector<std::shared_ptr<OpenPort>> ports_;
    int32_t next_ = 1;
};

}  // namespace tmex

#endif
