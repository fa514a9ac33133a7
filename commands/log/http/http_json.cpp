/*
 * Writes a board snapshot as JSON or CSV by appending to one string. Both writers go through the
 * chips of the board and then the absent ones, and look up each chip's points in `series` by its
 * box ID. The JSON lists a chip even without points, with an empty history; the CSV has a line per
 * point, so such a chip does not appear there.
 */
#include "commands/log/http/http_json.h"

#include <cmath>
#include <cstdio>

#include "commands/log/output/line_format.h"
#include "commands/shared/json_text/json_text.h"

namespace qvr264log {

using jsontext::jsonString;

namespace {

// The quotes are part of the result, because the unknown case has to be a bare null and not a
// string.
const char *powerText(PowerSupply p)
{
    switch (p) {
    case PowerSupply::External: return "\"external\"";
    case PowerSupply::Parasite: return "\"parasite\"";
    case PowerSupply::Unknown: break;
    }
    return "null";
}

// The shortest decimal to 1/10000 ("22.5", not "22.5000"): a single
// reading's sixteenths exactly, a mean close enough. The history is most
// of the answer.
std::string degreesText(double degrees)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::round(degrees * 10000) / 10000);
    std::string t = text;
    // "%.4f" writes a decimal point, which stops this loop before it can eat zeros of the whole
    // part: "100.0000" becomes "100." and then "100".
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    // A tiny negative mean such as -0.00001 rounds to "-0.0000" and would be left as "-0".
    return t == "-0" ? "0" : t;
}

const std::vector<SeriesPoint> &pointsOf(const StoredSeries &series, const std::string &chip)
{
    // Static, so that the reference returned for a chip without points stays valid after the call.
    static const std::vector<SeriesPoint> none;
    const auto found = series.find(chip);
    return found == series.end() ? none : found->second;
}

std::string isoUtcSeconds(int64_t unixSeconds)
{
    const std::string ms =
        isoUtcMillis(std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
    // Cuts the last five characters, ".000Z", and puts the Z back.
    return ms.substr(0, ms.size() - 5) + "Z";  // without ".000"
}

// A spreadsheet reads a cell that starts with one of these as a formula.
std::string spreadsheetSafe(const std::string &text)
{
    // Looks at the first character alone: "=A1" becomes "'=A1", while "A=1" stays as it is.
    if (!text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos)
        return "'" + text;
    return text;
}

}  // namespace

std::string readingsJson(const BoardSnapshot &board, const std::vector<ChipRecord> &absent,
                         const ReadingsWindow &w, const StoredSeries &series)
{
    std::string out;
    out.reserve(400 + board.chips.size() * 400);
    // "unit" tells the reader what to display; the temperatures below stay in °C whatever it says.
    out += "{\"host\":" + jsonString(board.host) + ",\"time\":\"" + isoUtcMillis(board.published)
           + "\",\"interval_seconds\":" + std::to_string(board.intervalSeconds) + ",\"unit\":\""
           + (board.fahrenheit ? "F" : "C")
           + "\",\"history_source\":" + (w.fromStore ? "\"store\"" : "\"memory\"")
           + ",\"from\":" + std::to_string(w.from) + ",\"to\":" + std::to_string(w.to)
           + ",\"history_step_seconds\":" + std::to_string(w.step) + ",\"history_span_seconds\":"
           + std::to_string(w.to - w.from) + ",\"cycles\":" + std::to_string(board.cycles)
           + ",\"adapter_faults\":" + std::to_string(board.adapterFaults) + ",\"cycle_seconds\":"
           + (board.cycleSeconds ? std::to_string(*board.cycleSeconds) : std::string("null"))
           + ",\"chips\":[";
    bool firstChip = true;
    // For a chip not seen in this run `seen` is false, and the status, time and temperature of
    // `last` are replaced by "absent" and nulls, since no reading stands behind them.
    auto chip = [&](const ChipRecord &c, bool seen) {
        // The status is checked because a failed reading has no temperature to show;
        // last_good_time is written regardless of it.
        const bool ok = seen && c.last.status == ReadingStatus::Ok;
        out += firstChip ? "" : ",";
        firstChip = false;
        out += "{\"chip\":" + jsonString(c.boxId) + ",\"kernel_name\":" + jsonString(c.kernelName)
               + ",\"name\":" + jsonString(c.name) + ",\"status\":\""
               + (seen ? statusText(c.last.status) : "absent") + "\",\"time\":"
               + (seen ? "\"" + isoUtcMillis(c.last.time) + "\"" : "null") + ",\"celsius\":"
               + (ok ? temperatureText(c.last.temperature, false) : "null") + ",\"last_good_time\":"
               + (c.lastGoodTime ? "\"" + isoUtcMillis(*c.lastGoodTime) + "\"" : "null")
               + ",\"crc_retries\":" + std::to_string(c.crcRetries) + ",\"crc_failures\":"
               + std::to_string(c.crcFailures) + ",\"power\":" + powerText(c.power) + ","
               + alarmJsonMembers(c.last.alarm, c.thresholds) + ",\"history\":[";
        bool firstPoint = true;
        for (const SeriesPoint &p : pointsOf(series, c.boxId)) {
            out += firstPoint ? "[" : ",[";
            firstPoint = false;
            // A point at 1205 with 360 sixteenths is written as [1205,22.5].
            out += std::to_string(p.unixSeconds) + "," + degreesText(p.sixteenths / 16.0) + "]";
        }
        out += "]}";
    };
    for (const ChipRecord &c : board.chips)
        chip(c, true);
    for (const ChipRecord &c : absent)
        chip(c, false);
    return out + "]}";
}

std::string readingsCsv(const BoardSnapshot &board, const std::vector<ChipRecord> &absent,
                        const StoredSeries &series)
{
    std::string out = std::string("time,chip,kernel_name,")
                      + (board.fahrenheit ? "fahrenheit" : "celsius") + ",name\n";
    auto chip = [&](const ChipRecord &c) {
        const std::string tail = "," + c.boxId + "," + c.kernelName + ",";
        // Made safe for a spreadsheet first and quoted for CSV after, so the added apostrophe ends
        // up inside the quotes. Built once per chip, as its lines all end in it.
        const std::string name = "," + csvField(spreadsheetSafe(c.name)) + "\n";
        for (const SeriesPoint &p : pointsOf(series, c.boxId)) {
            const double celsius = p.sixteenths / 16.0;
            // The mean is converted after averaging, which gives the same as averaging °F: 360
            // sixteenths are 22.5 °C, written as 72.5.
            out += isoUtcSeconds(p.unixSeconds) + tail
                   + degreesText(board.fahrenheit ? celsius * 9 / 5 + 32 : celsius) + name;
        }
    };
    for (const ChipRecord &c : board.chips)
        chip(c);
    for (const ChipRecord &c : absent)
        chip(c);
    return out;
}

}  // namespace qvr264log
