/*
 * Turns a request's parameters into a checked time window and step, then answers with the readings
 * in it as JSON or CSV. readingsReply first finds the oldest reading, because parseReadingsWindow
 * needs it to choose a step, and a refused window ends in a 400 before any series is read. Points
 * come from the store while it is writing and its query succeeds, otherwise from the history in
 * the snapshot. Both sources fill the same series, keyed by chip ID, so the output code does not
 * depend on which was used.
 */
#include "commands/log/http/http_readings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>

#include "tmexdriver/network/rom_names.h"

namespace qvr264log {

namespace {

constexpr int64_t kLongestWindow = int64_t(20) * 366 * 86400;

bool wholeNumber(const std::string &text, int64_t &value)
{
    // Eighteen digits fit in int64_t, so strtoll cannot overflow. The digit test also refuses
    // signs and leading spaces, which strtoll would accept.
    if (text.empty() || text.size() > 18
        || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// "90s", "30m", "6h", "7d", "2w", "1y".
bool duration(const std::string &text, int64_t &seconds)
{
    static const std::map<std::string, int64_t> units = {
        {"s", 1},     {"m", 60},        {"min", 60},       {"h", 3600},
        {"d", 86400}, {"w", 7 * 86400}, {"y", 365 * 86400}};
    const size_t digits = text.find_first_not_of("0123456789");
    int64_t n = 0;
    if (digits == 0 || digits == std::string::npos || !wholeNumber(text.substr(0, digits), n))
        return false;
    const auto unit = units.find(text.substr(digits));
    // Dividing the limit keeps n * unit from overflowing before it is checked. With 632,448,000 s
    // as the limit, 20y passes and 21y is refused.
    if (unit == units.end() || n == 0 || n > kLongestWindow / unit->second)
        return false;
    seconds = n * unit->second;
    return true;
}

// Unix seconds, or a UTC time "2027-01-03T18:00Z" / "2027-01-03T18:00:00Z".
bool instant(const std::string &text, int64_t &seconds)
{
    if (wholeNumber(text, seconds))
        return true;
    std::tm tm{};
    // Each form starts from a cleared tm, as a failed attempt may have filled some fields. The
    // text must be used up to its end. A bare date such as 2027-01-03Z also passes and means
    // midnight UTC.
    for (const char *form : {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%dT%H:%MZ", "%Y-%m-%dZ"}) {
        tm = std::tm{};
        const char *end = strptime(text.c_str(), form, &tm);
        if (end && !*end) {
            seconds = int64_t(timegm(&tm));
            return true;
        }
    }
    return false;
}

// A step of at most about 2,000 points a window, from a short list, so the
// page's curve has as many points as a screen is wide; past a week, hours,
// which the file keeps as rows of their own.
int64_t stepFor(int64_t span)
{
    // The first step giving at most 2,200 points wins: 6 h gets 10 s (2,160 points), 24 h gets 60
    // s (1,440) and 7 days get 300 s (2,016).
    for (const int64_t step : {10, 30, 60, 120, 300, 600, 3600, 21600, 43200, 86400})
        if (span / step <= 2200)
            return step;
    return 86400;
}

std::string fileStamp(int64_t unixSeconds)
{
    const std::time_t t = std::time_t(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%MZ", &tm);
    return text;
}

}  // namespace

bool parseReadingsWindow(const HttpQuery &query, int64_t now, ReadingsWindow &w, std::string &why,
                         int64_t oldestKept)
{
    static const std::set<std::string> known = {"range", "from", "to", "since", "every"};
    std::map<std::string, std::string> given;
    for (const auto &[name, value] : query) {
        if (!known.count(name)) {
            why = "unknown parameter \"" + name.substr(0, 40)
                  + "\"; this takes range, from, to, since and every";
            return false;
        }
        if (!given.emplace(name, value).second) {
            why = "the parameter " + name + " is given twice";
            return false;
        }
    }
    auto value = [&](const char *name) -> const std::string * {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : &found->second;
    };
    auto bad = [&](const char *name, const char *what) {
        why = std::string(name) + "=" + value(name)->substr(0, 40) + " " + what;
        return false;
    };
    // Zero in range or every means not given, which works because both are refused when a client
    // sends 0.
    int64_t range = 0, from = 0, to = now, since = -1, every = 0;
    if (value("range") && !duration(*value("range"), range))
        return bad("range",
                   "is no length of time: a whole number and s, m, h, d, w or y (6h, 7d, 1y), up "
                   "to 20 years");
    if (value("from") && !instant(*value("from"), from))
        return bad("from", "is no time: unix seconds or UTC as 2027-01-03T18:00:00Z");
    if (value("to") && !instant(*value("to"), to))
        return bad("to", "is no time: unix seconds or UTC as 2027-01-03T18:00:00Z");
    if (value("since") && !wholeNumber(*value("since"), since))
        return bad("since", "is no time in unix seconds");
    if (value("every")
        && (!wholeNumber(*value("every"), every) || every < 1 || every > 366 * 86400))
        return bad("every", "is no whole number of seconds from 1 to 31622400");
    if (range && value("from") && value("to")) {
        why = "range, from and to together: give two of them at most";
        return false;
    }
    // Two of the three settle the window. A lone from runs to now, range with to counts back from
    // to, and without from or range the window is the day before to.
    if (!value("from"))
        from = to - (range ? range : 86400);
    else if (range && !value("to"))
        to = from + range;
    if (from >= to) {
        why = "from is not before to";
        return false;
    }
    if (to - from > kLongestWindow) {
        why = "the window is longer than 20 years";
        return false;
    }
    // Without `every`, only the part that holds readings counts.
    const int64_t span = every ? to - from : to - std::max(from, std::min(oldestKept, to - 600));
    // If a year is asked for but only 6 h of readings exist, the span is 21,600 s and the step 10
    // s, not 21,600 s.
    w.step = every ? every : stepFor(span);
    if (span / w.step > kMostPointsPerChip) {
        why = "that is more than " + std::to_string(kMostPointsPerChip)
              + " points a chip; ask for a larger every";
        return false;
    }
    // since is exclusive and can only shorten the window. The step was chosen before this, so a
    // short update is not given a finer step than its full window.
    w.from = since >= from ? since + 1 : from;
    w.to = to;
    return true;
}

HttpAnswer readingsReply(const ReadingsBoard &board, const BoardSnapshot &snapshot,
                         const HttpQuery &query, ReadingsForm form)
{
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    HttpAnswer reply;
    ReadingsWindow w;
    std::string why;
    const HistoryStore *store = board.store();
    const bool fromStore = store && store->writing();
    int64_t oldest = now;
    if (fromStore)
        oldest = store->oldest();
    else
        for (const ChipRecord &c : snapshot.chips)
            c.history.forEach(
                [&](const HistoryPoint &p) { oldest = std::min<int64_t>(oldest, p.unixSeconds); });
    if (!parseReadingsWindow(query, now, w, why, oldest)) {
        reply.status = 400;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "Bad request: " + why + ".\n";
        return reply;
    }
    StoredSeries series;
    // A failed query falls through to the snapshot's history, and fromStore then tells the JSON
    // which source was used.
    w.fromStore = fromStore && store->query(w.from, w.to, w.step, series, why);
    std::vector<ChipRecord> absent;
    if (w.fromStore) {
        std::set<std::string> seen;
        for (const ChipRecord &c : snapshot.chips)
            seen.insert(c.boxId);
        // Chips with stored points but no place on the current board still need a description,
        // which is built from their ID.
        for (const auto &[chip, points] : series) {
            tmex::Rom rom{};
            std::string ignored;
            if (!seen.count(chip) && tmex::parseChipId(chip, rom, ignored))
                absent.push_back(board.describe(rom));
        }
    } else {
        // The failed query may have left part of its result behind.
        series.clear();
        for (const ChipRecord &c : snapshot.chips)
            series[c.boxId] = meanSeries(c.history, w.from, w.to, w.step);
    }
    if (form == ReadingsForm::Csv) {
        reply.contentType = "text/csv; charset=utf-8";
        reply.body = readingsCsv(snapshot, absent, series);
        reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"qvr264-"
                                                              + fileStamp(w.from) + "-"
                                                              + fileStamp(w.to) + ".csv\"");
    } else {
        reply.contentType = "application/json; charset=utf-8";
        reply.body = readingsJson(snapshot, absent, w, series);
    }
    return reply;
}

}  // namespace qvr264log
