// What signals ask of the logger: SIGINT and SIGTERM to stop (a wait is
// woken by them), SIGHUP to reopen the output file, as logrotate expects.
#ifndef COMMANDS_LOG_SIGNAL_REQUESTS_H
#define COMMANDS_LOG_SIGNAL_REQUESTS_H

#include <chrono>

namespace qvr264log {

// Installs the handlers (once per process).
void catchSignals();
bool stopRequested();
// True once for each SIGHUP (several before the call count as one).
bool takeReopenRequest();
// Waits `d` or until a stop is requested; false when it was.
bool waitUnlessStopped(std::chrono::microseconds d);

}  // namespace qvr264log

#endif
