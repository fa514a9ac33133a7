// A driver session for tools and tests that ends itself: started on
// construction, set up on request, ended (TMEndSession) when it goes out of
// scope, with the state buffer the calls need.
#ifndef TMEXDRIVER_CLIENT_SESSION_H
#define TMEXDRIVER_CLIENT_SESSION_H

#include <cstdint>
#include <vector>

namespace tmex::client {

class Session {
public:
    // TMExtendedStartSession; `handle()` is then above 0, or the driver's
    // negative result (the driver has said why through its log).
    Session(int16_t portNum, int16_t portType);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    Session(Session &&other) noexcept;
    Session &operator=(Session &&other) noexcept;

    bool started() const { return handle_ > 0; }
    int32_t handle() const { return handle_; }
    void *stateBuffer() { return buffer_.data(); }

    // TMSetup's result (kSetupOk, kSetupNoAdapter, kSetupShorted or negative).
    int16_t setup();
    // The next byte goes with the strong pull-up armed (tmex::sessionArmPullup):
    // a Convert T after Skip ROM, which the driver cannot tell is for a
    // thermometer. 1, or negative.
    int16_t armPullupForNextByte();
    // Ends the session now; the destructor then does nothing.
    void end();

private:
    int32_t handle_ = 0;
    std::vector<char> buffer_;
};

}  // namespace tmex::client

#endif
