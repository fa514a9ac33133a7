#include "commands/log/http/http_json.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands/log/output/line_format.h"
#include "commands/shared/json_text/json_text.h"

namespace qvr264log {

using jsontext::jsonString;

namespace {

const char *powerText(PowerSupply p)
{
    switch (p) {
    case PowerSupply::External: return "\"external\"";
    case PowerSupply::Parasite: return "\"parasite\"";
    case PowerSupply::Unknown: break;
    }
    return "null";
}

// The shortest exact decimal ("22.5", not "22.5000"), the history being
// most of the answer.
std::string sixteenthsText(int32_t sixteenths)
{
    std::string t = temperatureText(Temperature{sixteenths, 12}, false);
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t;
}

}  // namespace

std::string readingsJson(const BoardSnapshot &board, int64_t since, int64_t every)
{
    every = std::max<int64_t>(every, 1);
    std::string out;
    out.reserve(300 + board.chips.size() * 400);
    out += "{\"host\":" + jsonString(board.host) + ",\"time\":\"" + isoUtcMillis(board.published)
           + "\",\"interval_seconds\":" + std::to_string(board.intervalSeconds)
           + ",\"history_step_seconds\":" + std::to_string(ChipHistory::kStepSeconds)
           + ",\"history_span_seconds\":" + std::to_string(ChipHistory::kSpanSeconds)
           + ",\"cycles\":" + std::to_string(board.cycles)
           + ",\"adapter_faults\":" + std::to_string(board.adapterFaults) + ",\"cycle_seconds\":"
           + (board.cycleSeconds ? std::to_string(*board.cycleSeconds) : std::string("null"))
           + ",\"chips\":[";
    bool firstChip = true;
    for (const ChipRecord &c : board.chips) {
        const bool ok = c.last.status == ReadingStatus::Ok;
        out += firstChip ? "" : ",";
        firstChip = false;
        out += "{\"chip\":" + jsonString(c.boxId) + ",\"kernel_name\":" + jsonString(c.kernelName)
               + ",\"name\":" + jsonString(c.name) + ",\"status\":\"" + statusText(c.last.status)
               + "\",\"time\":\"" + isoUtcMillis(c.last.time) + "\",\"celsius\":"
               + (ok ? temperatureText(c.last.temperature, false) : "null") + ",\"last_good_time\":"
               + (c.lastGoodTime ? "\"" + isoUtcMillis(*c.lastGoodTime) + "\"" : "null")
               + ",\"crc_retries\":" + std::to_string(c.crcRetries) + ",\"crc_failures\":"
               + std::to_string(c.crcFailures) + ",\"power\":" + powerText(c.power) + ","
               + alarmJsonMembers(c.last.alarm, c.thresholds) + ",\"history\":[";
        bool firstPoint = true;
        std::optional<HistoryPoint> held;  // the latest of its span so far
        auto emit = [&](const HistoryPoint &p) {
            out += firstPoint ? "[" : ",[";
            firstPoint = false;
            out += std::to_string(p.unixSeconds) + "," + sixteenthsText(p.sixteenths) + "]";
        };
        c.history.forEach([&](const HistoryPoint &p) {
            if (int64_t(p.unixSeconds) <= since)
                return;
            if (held && held->unixSeconds / every != p.unixSeconds / every)
                emit(*held);
            held = p;
        });
        if (held)
            emit(*held);
        out += "]}";
    }
    return out + "]}";
}

}  // namespace qvr264log
