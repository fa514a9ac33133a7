/*
 * Turns readings and alarms into text as CSV, tab-separated or JSON lines. readingLine first makes
 * the fields as strings, then either builds a JSON object itself or passes them to separated(),
 * which headerLine uses too. Header and rows come from separate calls, so the caller has to give
 * both the same format, scale and choice of names for the columns to match.
 */
#include "commands/log/output/line_format.h"

#include <cstdio>
#include <ctime>

#include "commands/log/cycle/chip_ids.h"
#include "commands/shared/json_text/json_text.h"

namespace qvr264log {

bool lineFormatFromName(const std::string &name, LineFormat &format)
{
    if (name == "csv")
        format = LineFormat::Csv;
    else if (name == "tsv")
        format = LineFormat::Tsv;
    else if (name == "jsonl")
        format = LineFormat::Jsonl;
    else
        return false;
    return true;
}

std::string isoUtcMillis(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(time).time_since_epoch().count();
    // Floor division, so times before 1970 still get a millisecond part in 0..999.
    std::time_t seconds = std::time_t(ms / 1000);
    long millis = long(ms % 1000);
    // One millisecond before 1970 gives ms = -1, so seconds 0 and millis -1; this step makes them
    // -1 and 999, printed as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

std::string temperatureText(const Temperature &t, bool fahrenheit)
{
    // In ten-thousandths, where every step of every resolution is exact in
    // both scales (1/16 °C = 625, = 1125 in °F).
    const long long tenThousandths =
        fahrenheit ? t.sixteenths * 1125LL + 320000 : t.sixteenths * 625LL;
    // 9 to 12 bits give 1 to 4 decimals, and the divisor drops the remaining digits, which are
    // zero for a whole step of that resolution. 408 sixteenths at 9 bits are 255000; divided by
    // 1000 that is 255, which scale 10 splits into 25 and 5: "25.5".
    const int decimals = t.bits - 8;
    long long divisor = 1;
    for (int i = decimals; i < 4; ++i)
        divisor *= 10;
    // The sign is taken off here and printed apart, because -0.5 has the whole part 0 and would
    // lose it.
    const long long magnitude = (tenThousandths < 0 ? -tenThousandths : tenThousandths) / divisor;
    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    char text[32];
    // The fraction is padded with zeros: 401 sixteenths at 12 bits leave 625 after the point,
    // which must print as 25.0625.
    std::snprintf(text, sizeof text, "%s%lld.%0*lld", tenThousandths < 0 ? "-" : "",
                  magnitude / scale, decimals, magnitude % scale);
    return text;
}

// A CSV field: quoted, its quotes doubled, when it holds a comma, a quote or a line end.
std::string csvField(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

namespace {

// Joins without quoting, so a field that may hold the separator has to be made ready by the
// caller.
std::string separated(char separator, const char *fields[], int n)
{
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (i)
            line += separator;
        line += fields[i];
    }
    return line + "\n";
}

// "true" or "false"; `none` for a line without an alarm (its chip not read).
const char *alarmText(const std::optional<bool> &alarm, const char *none)
{
    return !alarm ? none : *alarm ? "true" : "false";
}

}  // namespace

std::string alarmJsonMembers(const std::optional<bool> &alarm,
                             const std::optional<AlarmThresholds> &thresholds)
{
    // Takes the member to read as a pointer, so low and high share the null case.
    const auto degrees = [&](int AlarmThresholds::*which) {
        return thresholds ? std::to_string((*thresholds).*which) : std::string("null");
    };
    return std::string("\"alarm\":") + alarmText(alarm, "null") + ",\"alarm_low\":"
           + degrees(&AlarmThresholds::low) + ",\"alarm_high\":" + degrees(&AlarmThresholds::high);
}

std::string headerLine(LineFormat format, bool fahrenheit, bool named)
{
    const char *fields[] = {"time",   "chip",  "kernel_name", fahrenheit ? "fahrenheit" : "celsius",
                            "status", "alarm", "name"};
    // The name is last in the array, so a smaller count is enough to leave it out.
    const int n = named ? 7 : 6;
    switch (format) {
    case LineFormat::Csv: return separated(',', fields, n);
    case LineFormat::Tsv: return separated('\t', fields, n);
    case LineFormat::Jsonl: break;
    }
    return std::string();
}

std::string readingLine(LineFormat format, const Reading &reading, bool fahrenheit,
                        const chipnames::ChipNames *names)
{
    const std::string time = isoUtcMillis(reading.time);
    const std::string chip = reading.hasChip() ? boxChipId(reading.rom) : std::string();
    const std::string name = reading.hasChip() ? kernelName(reading.rom) : std::string();
    const bool ok = reading.status == ReadingStatus::Ok;
    // Only an ok reading is formatted; for another status the temperature is not looked at.
    const std::string temperature = ok ? temperatureText(reading.temperature, fahrenheit) : "";
    const char *status = statusText(reading.status);
    // Empty both without `names` and for a chip that has no name; the pointer, not this text,
    // decides below whether the field is written.
    const std::string given =
        names && reading.hasChip() ? chipnames::nameOf(*names, reading.rom) : std::string();
    if (format == LineFormat::Jsonl) {
        // Every field but the chip's name is made of characters that need no JSON escape.
        std::string line = std::string("{\"time\":\"") + time + "\",\"chip\":\"" + chip
                           + "\",\"kernel_name\":\"" + name + "\",\""
                           + (fahrenheit ? "fahrenheit" : "celsius")
                           + "\":" + (ok ? temperature : "null") + ",\"status\":\"" + status + "\","
                           + alarmJsonMembers(reading.alarm, reading.thresholds);
        if (names)
            line +=
                ",\"name\":" + (given.empty() ? std::string("null") : jsontext::jsonString(given));
        return line + "}\n";
    }
    // A name holds no tab or control character (the names file refuses them).
    const std::string nameField = format == LineFormat::Csv ? csvField(given) : given;
    // The order must match headerLine's. The pointers stay good because the strings they point
    // into live until the function returns.
    const char *fields[] = {time.c_str(),        chip.c_str(), name.c_str(),
                            temperature.c_str(), status,       alarmText(reading.alarm, ""),
                            nameField.c_str()};
    return separated(format == LineFormat::Csv ? ',' : '\t', fields, names ? 7 : 6);
}

}  // namespace qvr264log
