// The log's line formats: CSV, tab-separated and JSON lines.
#ifndef COMMANDS_LOG_OUTPUT_LINE_FORMAT_H
#define COMMANDS_LOG_OUTPUT_LINE_FORMAT_H

#include <chrono>
#include <string>

#include "commands/log/cycle/reading.h"
#include "commands/shared/chip_names_file/names_file.h"

namespace qvr264log {

enum class LineFormat {
    Csv,
    Tsv,
    Jsonl
};
// "csv", "tsv", "jsonl"; false for another word.
bool lineFormatFromName(const std::string &name, LineFormat &format);

// "2026-12-20T08:12:46.123Z"
std::string isoUtcMillis(std::chrono::system_clock::time_point time);

// The temperature with as many decimals as the resolution has ("25.0625"
// at 12 bits, "25.5" at 9), in °C or °F.
std::string temperatureText(const Temperature &t, bool fahrenheit);

// A CSV field: quoted, its quotes doubled, when it holds a comma, a quote or a line end.
std::string csvField(const std::string &text);

// `"alarm":true,"alarm_low":70,"alarm_high":75`, each null where unknown:
// the JSON members of a chip's alarm, in the lines and on the web alike.
std::string alarmJsonMembers(const std::optional<bool> &alarm,
                             const std::optional<AlarmThresholds> &thresholds);

// The column names, ended by a newline; empty for JSON lines, which need none.
// The alarm is a column of its own after the status; with `named`, a last
// column "name".
std::string headerLine(LineFormat format, bool fahrenheit, bool named = false);

// One reading, ended by a newline. The temperature is left empty (JSON:
// null) unless the status is ok, and so is the alarm ("true" or "false").
// JSON lines also give the thresholds, `alarm_low` and `alarm_high` (null
// without a good scratchpad). With `names` (the logger's --names), the
// chip's name follows as the last field (JSON: key "name", null for a chip
// without one).
std::string readingLine(LineFormat format, const Reading &reading, bool fahrenheit,
                        const chipnames::ChipNames *names = nullptr);

}  // namespace qvr264log

#endif
