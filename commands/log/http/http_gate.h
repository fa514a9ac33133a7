// The web server's door: takes each connection in, holds it until its
// header block is whole, and only then hands it to the library that
// answers. A client that sends its request a byte at a time is let go when
// the block is not whole within a deadline, however often it sends; a block
// with a NUL in it is refused here, before anything reads it as text.
#ifndef COMMANDS_LOG_HTTP_HTTP_GATE_H
#define COMMANDS_LOG_HTTP_HTTP_GATE_H

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace qvr264log {

// Where the header block of `data` ends (after its empty line), as far as
// `data` goes: the block is Whole at `end`, or has a NUL before its end, or
// is Incomplete yet, or is already longer than `largest` (TooLarge).
enum class HeadState {
    Incomplete,
    Whole,
    Nul,
    TooLarge
};
HeadState headState(const char *data, size_t size, size_t largest);

// A client's address as digits ("127.0.0.1", "::1"); "?" for none.
std::string numericAddress(const sockaddr *a);

struct GateLimits {
    unsigned connections = 1000;  // open at once; more are refused
    unsigned perAddress = 500;
    std::chrono::seconds deadline{10};  // for the whole header block
    size_t largestHead = 16 * 1024;     // past this the library refuses it by its own rules
};

class RequestGate {
public:
    using HandOn = std::function<void(int fd, const sockaddr *from, socklen_t length)>;
    // A kind of event and its sentence, for the server to say once.
    using Note = std::function<void(const std::string &kind, const std::string &sentence)>;

    // `inLibrary` counts the connections handed on and still open: they
    // and those held here share `limits.connections`.
    RequestGate(int listening, GateLimits limits, HandOn handOn, Note note,
                std::function<unsigned()> inLibrary = {});
    // Serves the door until stop(); for a thread of its own.
    void run();
    // Ends run() within a quarter of a second (the listening socket is shut).
    void stop();

private:
    int listening_;
    GateLimits limits_;
    HandOn handOn_;
    Note note_;
    std::function<unsigned()> inLibrary_;
    std::atomic<bool> stopping_{false};
};

}  // namespace qvr264log

#endif
