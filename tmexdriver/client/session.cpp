#include "tmexdriver/client/session.h"

#include <utility>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"

namespace tmex::client {

Session::Session(int16_t portNum, int16_t portType)
    : handle_(TMExtendedStartSession(portNum, portType, nullptr)), buffer_(kTmexStateBufferSize)
{
}

Session::~Session()
{
    end();
}

Session::Session(Session &&other) noexcept
    : handle_(std::exchange(other.handle_, 0)), buffer_(std::move(other.buffer_))
{
}

Session &Session::operator=(Session &&other) noexcept
{
    if (this != &other) {
        end();
        handle_ = std::exchange(other.handle_, 0);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

int16_t Session::setup()
{
    return TMSetup(handle_);
}

void Session::end()
{
    if (handle_ > 0)
        TMEndSession(handle_);
    handle_ = 0;
}

int16_t Session::armPullupForNextByte()
{
    return tmex::sessionArmPullup(handle_);
}

}  // namespace tmex::client
