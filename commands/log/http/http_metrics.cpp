/*
 * Writes a board snapshot in the Prometheus text format. Each metric family is a HELP and a TYPE
 * line followed by its samples, so metricsText() goes through the families and, inside each,
 * through the chips. The chips' label text is built once up front and shared by index. A value
 * that is not known is left out rather than written as zero, so a scraper sees a gap and not a
 * false reading.
 */
#include "commands/log/http/http_metrics.h"

#include <cstdio>

#include "commands/log/output/line_format.h"

namespace qvr264log {

const char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// Escapes what would end or distort a quoted label: a"b becomes a\"b, and a backslash is doubled.
std::string labelValue(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        // A raw line break would split the sample in two, so it is written as a backslash and an
        // n.
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

namespace {

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

std::string seconds(std::chrono::system_clock::time_point t)
{
    // Whole milliseconds split by integer division, with the rest padded to three digits: 1205007
    // ms gives "1205.007", where an unpadded rest would read as 1205.7. This holds for times from
    // 1970 on.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

// Call it once per family, before its samples; the format wants a family's lines together.
void family(std::string &out, const char *name, const char *type, const char *help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// The statuses that get a sample per chip. One missing here would leave a chip in that status with
// 0 on every line.
const ReadingStatus kStatuses[] = {ReadingStatus::Ok,      ReadingStatus::Crc,
                                   ReadingStatus::Missing, ReadingStatus::PowerOn,
                                   ReadingStatus::Fault,   ReadingStatus::Short};

}  // namespace

std::string metricsText(const BoardSnapshot &board)
{
    std::string out;
    out.reserve(600 + board.chips.size() * 1500);
    // labels[i] belongs to board.chips[i], so both must keep the same order.
    std::vector<std::string> labels;
    for (const ChipRecord &c : board.chips)
        labels.push_back("chip=\"" + labelValue(c.boxId) + "\",kernel_name=\""
                         + labelValue(c.kernelName) + "\",name=\"" + labelValue(c.name) + "\"");
    // Writes one family with at most one sample per chip. `value` returns the sample's text, and
    // an empty string means no sample for that chip; the HELP and TYPE lines are written even if
    // no chip has one.
    auto perChip = [&](const char *name, const char *type, const char *help, auto value) {
        family(out, name, type, help);
        for (size_t i = 0; i < board.chips.size(); ++i) {
            const std::string v = value(board.chips[i]);
            if (!v.empty())
                out += std::string(name) + "{" + labels[i] + "} " + v + "\n";
        }
    };

    // In °C as the name says, whether or not the page shows °F; board.fahrenheit is not read in
    // this function.
    perChip("qvr264_temperature_celsius", "gauge",
            "The temperature of the chip's latest reading, present while that reading is good.",
            [](const ChipRecord &c) {
                return c.last.status == ReadingStatus::Ok
                           ? temperatureText(c.last.temperature, false)
                           : std::string();
            });
    family(out, "qvr264_chip_status", "gauge",
           "1 for the status of the chip's latest reading, 0 for the others.");
    // Not done through perChip, because each chip has a line per status here, told apart by an
    // extra label. A chip whose status is Crc gets 1 on that line and 0 on the others.
    for (size_t i = 0; i < board.chips.size(); ++i)
        for (ReadingStatus s : kStatuses)
            out += "qvr264_chip_status{" + labels[i] + ",status=\"" + statusText(s) + "\"} "
                   + (board.chips[i].last.status == s ? "1" : "0") + "\n";
    perChip("qvr264_last_good_reading_timestamp_seconds", "gauge",
            "When the chip's latest good reading was taken (start of its conversion).",
            [](const ChipRecord &c) {
                // Does not depend on the latest status, so the age of the last good reading can
                // still be worked out while the temperature is absent.
                return c.lastGoodTime ? seconds(*c.lastGoodTime) : std::string();
            });
    // The counters are written even at zero, so that a first increase shows as a step from 0.
    perChip("qvr264_crc_retries_total", "counter",
            "Scratchpad reads with a wrong CRC that were tried again.",
            [](const ChipRecord &c) { return std::to_string(c.crcRetries); });
    perChip("qvr264_crc_failures_total", "counter",
            "Readings whose scratchpad CRC stayed wrong on every try.",
            [](const ChipRecord &c) { return std::to_string(c.crcFailures); });
    perChip("qvr264_alarm", "gauge",
            "1 while the chip's latest reading is at or below its TL or at or above its TH, 0 "
            "while between them; present while that reading is good.",
            [](const ChipRecord &c) {
                // Two questions in one: first whether the reading has an alarm state at all, then
                // what it is. Without the first, an unknown state would have no value to read.
                return !c.last.alarm ? std::string() : *c.last.alarm ? "1" : "0";
            });
    perChip("qvr264_alarm_low_celsius", "gauge",
            "The chip's low alarm threshold TL, as its latest good scratchpad held it.",
            [](const ChipRecord &c) {
                return c.thresholds ? std::to_string(c.thresholds->low) : std::string();
            });
    perChip("qvr264_alarm_high_celsius", "gauge",
            "The chip's high alarm threshold TH, as its latest good scratchpad held it.",
            [](const ChipRecord &c) {
                return c.thresholds ? std::to_string(c.thresholds->high) : std::string();
            });
    perChip("qvr264_parasite_power", "gauge",
            "1 when the chip is parasite powered, 0 when it has external power.",
            [](const ChipRecord &c) {
                // Unknown gives no sample, as a 0 would claim external power.
                return c.power == PowerSupply::Unknown    ? std::string()
                       : c.power == PowerSupply::Parasite ? "1"
                                                          : "0";
            });

    family(out, "qvr264_cycle_duration_seconds", "gauge",
           "How long the latest reading cycle took, conversion and reads.");
    // Absent until a first cycle has ended; the family's HELP and TYPE lines stand without a
    // sample until then.
    if (board.cycleSeconds)
        out += "qvr264_cycle_duration_seconds " + number(*board.cycleSeconds) + "\n";
    family(out, "qvr264_cycles_total", "counter", "Reading cycles run.");
    out += "qvr264_cycles_total " + std::to_string(board.cycles) + "\n";
    family(out, "qvr264_adapter_faults_total", "counter",
           "Reading cycles in which the 1-Wire adapter failed or was gone.");
    out += "qvr264_adapter_faults_total " + std::to_string(board.adapterFaults) + "\n";
    return out;
}

}  // namespace qvr264log
