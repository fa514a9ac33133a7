// SIGINT and SIGTERM as a request to stop, which a wait can be woken by.
#ifndef TOOLS_LOG_STOP_SIGNAL_H
#define TOOLS_LOG_STOP_SIGNAL_H

#include <chrono>

namespace qvr264log {

// Installs the handlers (once per process).
void catchStopSignals();
bool stopRequested();
// Waits `d` or until a stop is requested; false when it was.
bool waitUnlessStopped(std::chrono::microseconds d);

}  // namespace qvr264log

#endif
