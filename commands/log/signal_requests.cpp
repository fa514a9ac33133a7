/*
 * The handlers set flags, which stopRequested() and takeReopenRequest() report outside signal
 * context. A stop also writes a byte to a pipe that waitUnlessStopped() polls, so a signal
 * arriving between its check of gStop and the poll still ends the wait. catchSignals() has to run
 * before any of this works.
 */
#include "commands/log/signal_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace qvr264log {

namespace {

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gReopen = 0;
int gPipe[2] = {-1, -1};

void onReopen(int)
{
    gReopen = 1;
}

void onStop(int)
{
    gStop = 1;
    // write may change errno under the code that was interrupted.
    const int saved = errno;
    const char c = 1;
    if (gPipe[1] >= 0)
        (void)!write(gPipe[1], &c, 1);
    errno = saved;
}

}  // namespace

void catchSignals()
{
    if (gPipe[0] >= 0)
        return;
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gPipe[0] = gPipe[1] = -1;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reopen waits for the next line: a wait goes on undisturbed.
    sa.sa_handler = onReopen;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
}

bool takeReopenRequest()
{
    if (!gReopen)
        return false;
    // Cleared before the caller reopens, so a SIGHUP during the reopen counts as a new request.
    gReopen = 0;
    return true;
}

bool stopRequested()
{
    return gStop != 0;
}

bool waitUnlessStopped(std::chrono::microseconds d)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + d;
    while (!gStop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(until - clock::now());
        if (left.count() <= 0)
            return true;
        if (gPipe[0] < 0) {
            // Without a pipe to wake it, the wait looks at gStop again after 20 ms at most.
            usleep(useconds_t(std::min<long long>(left.count(), 20000)));
            continue;
        }
        pollfd p{gPipe[0], POLLIN, 0};
        // Round up, so the wait is never shorter than asked.
        poll(&p, 1, int((left.count() + 999) / 1000));
    }
    return false;
}

}  // namespace qvr264log
