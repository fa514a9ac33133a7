// The board as Prometheus's text exposition format (version 0.0.4).
#ifndef COMMANDS_LOG_HTTP_HTTP_METRICS_H
#define COMMANDS_LOG_HTTP_HTTP_METRICS_H

#include <string>

#include "commands/log/http/http_board.h"

namespace qvr264log {

extern const char kMetricsContentType[];

std::string metricsText(const BoardSnapshot &board);

// A label value with \, " and newline escaped, quotes not included.
std::string labelValue(const std::string &text);

}  // namespace qvr264log

#endif
