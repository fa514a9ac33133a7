#include "tools/log/logger_run.h"

#include <cstdio>
#include <memory>
#include <set>
#include <unistd.h>

#include "tools/log/chip_names.h"
#include "tools/log/http_service.h"
#include "tools/log/line_output.h"
#include "tools/log/mqtt_auth.h"
#include "tools/log/mqtt_publisher.h"
#include "tools/log/mqtt_topics.h"
#include "tools/log/program_settings.h"
#include "tools/log/reading_cycle.h"
#include "tools/log/stop_signal.h"

namespace qvr264log {

namespace {

constexpr auto kFlushAtEnd = std::chrono::seconds(10);

void note(const std::string &sentence)
{
    std::fprintf(stderr, "qvr264-log: %s\n", sentence.c_str());
}

// The MQTT side, when asked for: the queue, the publisher and the chips
// whose discovery config has been handed over.
struct Mqtt {
    std::string prefix;
    bool discovery = false;
    bool fahrenheit = false;
    const chipnames::ChipNames *names = nullptr;
    std::unique_ptr<PublishQueue> queue;
    std::unique_ptr<MqttPublisher> publisher;
    std::set<tmex::Rom> announced;
    uint64_t droppedSaid = 0;

    void publish(const Reading &r)
    {
        if (!r.hasChip())
            return;
        if (discovery && announced.insert(r.rom).second)
            publisher->addStanding(discoveryMessage(
                prefix, r.rom, fahrenheit, names ? chipnames::nameOf(*names, r.rom) : std::string()));
        queue->push(stateMessage(prefix, r, fahrenheit, names));
    }
    void sayDrops()
    {
        const uint64_t dropped = queue->dropped();
        if (dropped != droppedSaid)
            note("the MQTT queue is full (" + std::to_string(queue->bound()) + "): "
                 + std::to_string(dropped) + (dropped == 1 ? " reading" : " readings")
                 + " dropped so far, the oldest first");
        droppedSaid = dropped;
    }
};

bool startMqtt(const LogOptions &o, Mqtt &mqtt)
{
    MqttConnection c;
    c.host = o.mqtt.host;
    c.port = o.mqtt.port.value_or(o.mqtt.caFile.empty() ? 1883 : 8883);
    c.caFile = o.mqtt.caFile;
    if (!c.caFile.empty() && access(c.caFile.c_str(), R_OK) != 0) {
        note("--mqtt-ca " + c.caFile + ": cannot read it");
        return false;
    }
    if (!o.mqtt.authFile.empty()) {
        std::string why;
        if (!readMqttAuth(o.mqtt.authFile, c.user, c.password, why)) {
            note("--mqtt-auth: " + why);
            return false;
        }
    }
    mqtt.prefix = o.mqtt.topicPrefix.empty() ? defaultTopicPrefix() : o.mqtt.topicPrefix;
    mqtt.discovery = o.mqtt.haDiscovery;
    mqtt.fahrenheit = o.fahrenheit;
    mqtt.names = o.names ? &*o.names : nullptr;
    c.availabilityTopic = availabilityTopic(mqtt.prefix);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    c.clientId = std::string("qvr264-log-") + host + "-" + std::to_string(getpid());
    mqtt.queue = std::make_unique<PublishQueue>(o.mqtt.queueBound);
    mqtt.publisher = std::make_unique<MqttPublisher>(c, *mqtt.queue, note);
    mqtt.publisher->start();
    return true;
}

}  // namespace

int runLogger(const LogOptions &o)
{
    // The program's settings give what the options leave open, and their
    // [Port Devices] give serial port numbers their devices either way.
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
    const int16_t adapterType = fromProgram(o.adapterType, program.adapterType, program.adapterTypeNote);
    const int16_t portNum = fromProgram(o.portNum, program.portNum, program.portNumNote);

    LineOutput output;
    std::string why;
    if (!output.open(o.output, why)) {
        note(why);
        return 2;
    }
    std::unique_ptr<WebService> web;
    if (o.http.port && !(web = startWebService(o, note, why))) {
        note(why);
        return 2;
    }
    Mqtt mqtt;
    if (!o.mqtt.host.empty() && !startMqtt(o, mqtt))
        return 2;

    DriverSession session(adapterType, portNum);
    if (!session.ready(why)) {
        note("adapter type " + std::to_string(adapterType) + " port " + std::to_string(portNum)
             + ": " + why);
        if (mqtt.publisher)
            mqtt.publisher->finish(std::chrono::steady_clock::now());
        return 2;
    }
    catchStopSignals();

    bool anyFailed = false;
    bool writeFailed = false;  // said once until a write succeeds again
    if (output.isNew() && o.format != LineFormat::Jsonl
        && !output.write(headerLine(o.format, o.fahrenheit, o.names.has_value()), why)) {
        note(why);
        writeFailed = true;
    }
    CycleHooks hooks;
    hooks.line = [&](const Reading &r) {
        if (r.status != ReadingStatus::Ok)
            anyFailed = true;
        std::string whyNot;
        if (!output.write(readingLine(o.format, r, o.fahrenheit, o.names ? &*o.names : nullptr),
                          whyNot)) {
            if (!writeFailed)
                note(whyNot);
            writeFailed = anyFailed = true;
        } else {
            writeFailed = false;
        }
        if (mqtt.queue)
            mqtt.publish(r);
        if (web)
            web->board.record(r);
    };
    hooks.note = note;
    hooks.wait = waitUnlessStopped;
    hooks.askPower = web != nullptr;
    ReadingCycle cycle(session, o.ids, o.rescan, hooks);

    const long cycles = o.once ? 1 : o.count;
    for (long n = 0; cycles == 0 || n < cycles; ++n) {
        const auto started = std::chrono::steady_clock::now();
        const CycleResult result = cycle.run();
        if (web)
            web->board.cycleDone(std::chrono::steady_clock::now() - started);
        if (result.lines == 0)
            anyFailed = true;  // nothing to log is a failure for a cron job
        if (mqtt.queue)
            mqtt.sayDrops();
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

    if (mqtt.publisher) {
        if (!mqtt.publisher->finish(std::chrono::steady_clock::now() + kFlushAtEnd)) {
            const size_t left = mqtt.queue->size();
            note(std::to_string(left) + (left == 1 ? " reading was" : " readings were")
                 + " not published: the broker " + mqtt.publisher->address()
                 + " did not take them in time");
            anyFailed = true;
        }
    }
    return o.once && anyFailed ? 1 : 0;
}

}  // namespace qvr264log
