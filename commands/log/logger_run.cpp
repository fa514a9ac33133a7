#include "commands/log/logger_run.h"

#include <cstdio>

#include "commands/log/cycle/chip_ids.h"
#include "commands/log/cycle/conversion_budget.h"
#include "commands/log/cycle/reading_cycle.h"
#include "commands/log/history/history_store.h"
#include "commands/log/http_service.h"
#include "commands/log/mqtt_side.h"
#include "commands/log/outage_notes.h"
#include "commands/log/output/line_output.h"
#include "commands/log/program_settings.h"
#include "commands/log/signal_requests.h"
#include "commands/log/state_folder.h"
#include "tmexdriver/api/tmex_extensions.h"

namespace qvr264log {

namespace {

void note(const std::string &sentence)
{
    std::fprintf(stderr, "qvr264-log: %s\n", sentence.c_str());
}

// The lines in their format, to the output; a write that fails is said
// once until one succeeds again, and SIGHUP opens the file anew.
class LogLines {
public:
    explicit LogLines(const LogOptions &o) : o_(o) {}

    bool open(std::string &whyNot) { return output_.open(o_.output, whyNot); }
    // Once the start has succeeded: a start that fails writes nothing.
    void begin() { writeHeaderIfNew(); }
    // False when the line was not written.
    bool write(const Reading &reading)
    {
        if (takeReopenRequest())
            reopen();
        return put(readingLine(o_.format, reading, o_.fahrenheit, o_.names ? &*o_.names : nullptr));
    }

private:
    void reopen()
    {
        std::string why;
        if (!output_.reopen(why))
            note(why + "; the lines go on to the file open before");
        writeHeaderIfNew();
    }
    void writeHeaderIfNew()
    {
        if (output_.isNew() && o_.format != LineFormat::Jsonl)
            put(headerLine(o_.format, o_.fahrenheit, o_.names.has_value()));
    }
    bool put(const std::string &text)
    {
        std::string why;
        const bool written = output_.write(text, why);
        if (!written && !failing_)
            note(why);
        failing_ = !written;
        return written;
    }

    const LogOptions &o_;
    LineOutput output_;
    bool failing_ = false;
};

// The network to read: the options, else the program's settings, whose
// [Port Devices] give serial port numbers their devices either way.
void chooseNetwork(const LogOptions &o, int16_t &adapterType, int16_t &portNum)
{
    const ProgramSettings program = readProgramSettings(programSettingsCandidates());
    for (const std::string &n : program.notes)
        note(n);
    auto fromProgram = [&](const std::optional<int16_t> &given, const std::optional<int16_t> &set,
                           const std::string &why) {
        if (given)
            return *given;
        if (!why.empty())
            note(why + "; using 99");
        return set.value_or(int16_t(99));
    };
    adapterType = fromProgram(o.adapterType, program.adapterType, program.adapterTypeNote);
    portNum = fromProgram(o.portNum, program.portNum, program.portNumNote);
}

// The history file the options name, open; null (said) when there is none.
std::shared_ptr<HistoryStore> openHistory(const HistoryOptions &h)
{
    if (!h.keep)
        return nullptr;
    HistoryStoreSettings settings;
    const std::string folder = loggerStateFolder();
    settings.path = !h.path.empty() ? h.path : folder.empty() ? "" : folder + "history.sqlite";
    settings.largestBytes = h.largestMB * 1024 * 1024;
    if (settings.path.empty()) {
        note(
            "history: no state folder (neither STATE_DIRECTORY, XDG_STATE_HOME nor HOME is "
            "set); --history FILE names one. The readings go on without a history on disk");
        return nullptr;
    }
    std::string why;
    std::shared_ptr<HistoryStore> store = HistoryStore::open(settings, note, why);
    if (!store)
        note(why);
    return store;
}

}  // namespace

int runLogger(const LogOptions &o)
{
    // First, so that a rotation's SIGHUP during the start kills nothing.
    catchSignals();
    int16_t adapterType = 0;
    int16_t portNum = 0;
    chooseNetwork(o, adapterType, portNum);

    LogLines lines(o);
    std::string why;
    if (!lines.open(why)) {
        note(why);
        return 2;
    }
    // A store that cannot be used is said and the logging goes on without it.
    const std::shared_ptr<HistoryStore> history = openHistory(o.history);
    std::vector<StoredReading> toStore;
    std::unique_ptr<WebService> web;
    if (o.http.port && !(web = startWebService(o, history, note, why))) {
        note(why);
        return 2;
    }
    MqttSide mqtt;
    if (!o.mqtt.host.empty() && !mqtt.start(o, note, why, adapterType, portNum)) {
        note(why);
        return 2;
    }
    DriverSession session(adapterType, portNum);
    if (!session.ready(why)) {
        note("adapter type " + std::to_string(adapterType) + " port " + std::to_string(portNum)
             + ": " + why);
        mqtt.finish();
        return 2;
    }

    bool anyFailed = false;
    CycleHooks hooks;
    hooks.line = [&](const Reading &r) {
        const bool written = lines.write(r);
        if (r.status != ReadingStatus::Ok || !written)
            anyFailed = true;
        mqtt.publish(r);
        if (web)
            web->board.record(r);
        if (history && r.status == ReadingStatus::Ok && r.hasChip())
            toStore.push_back(StoredReading{
                boxChipId(r.rom),
                std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch())
                    .count(),
                r.temperature.sixteenths});
    };
    // One outage, one sentence each way: the driver's lines and the cycle's
    // notes go out together.
    OutageNotes outage(note);
    tmex::setLogHook([&outage](const std::string &line) { outage.driverLine(line); });
    hooks.note = [&outage](const std::string &text) { outage.note(text); };
    hooks.wait = waitUnlessStopped;
    hooks.askPower = web != nullptr || o.mqtt.haDiscovery;
    ReadingCycle cycle(session, o.ids, o.rescan, hooks);

    const long cycles = o.once ? 1 : o.count;
    // Where cycles follow each other, an interval shorter than the chips'
    // conversion is refused before any line.
    if (cycles != 1) {
        cycle.learnResolutions();
        const std::optional<SlowestChip> slowest = cycle.slowestChip(true);
        const std::string tooShort = slowest ? intervalTooShort(*slowest, o.interval) : "";
        if (!tooShort.empty()) {
            session.end();
            outage.flush();
            tmex::setLogHook(nullptr);
            note(tooShort);
            mqtt.finish();
            return 2;
        }
    }
    lines.begin();
    ConversionWatch conversions(o.interval);
    for (long n = 0; cycles == 0 || n < cycles; ++n) {
        const auto started = std::chrono::steady_clock::now();
        const CycleResult result = cycle.run();
        outage.flush();
        // The cycle's readings in one batch, written by the store's own thread.
        if (history)
            history->add(std::move(toStore));
        toStore.clear();
        const std::string longer = cycles == 1 ? "" : conversions.check(cycle.slowestChip());
        if (!longer.empty())
            note(longer);
        if (web)
            web->board.cycleDone(std::chrono::steady_clock::now() - started);
        if (result.lines == 0)
            anyFailed = true;  // nothing to log is a failure for a cron job
        mqtt.endOfCycle();
        if (result.stopped || stopRequested())
            break;
        if (cycles != 0 && n + 1 >= cycles)
            break;
        const auto next = started + o.interval;
        if (!waitUnlessStopped(std::chrono::duration_cast<std::chrono::microseconds>(
                next - std::chrono::steady_clock::now())))
            break;
    }
    session.end();
    outage.flush();
    tmex::setLogHook(nullptr);

    // A run of a set number of cycles fails when readings were lost on the way.
    const bool unpublished = mqtt.finish() > 0;
    return (o.once && anyFailed) || (cycles != 0 && unpublished) ? 1 : 0;
}

}  // namespace qvr264log
