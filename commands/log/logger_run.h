// The logger from start to end: output, MQTT, the driver session and the
// cycles, until the count is done or a stop signal comes.
#ifndef COMMANDS_LOG_LOGGER_RUN_H
#define COMMANDS_LOG_LOGGER_RUN_H

#include "commands/log/log_options.h"

namespace qvr264log {

// The exit status: 0 done, 1 in --once mode when a chip failed or a reading
// could not be written or published, 2 when the start failed.
int runLogger(const LogOptions &options);

}  // namespace qvr264log

#endif
