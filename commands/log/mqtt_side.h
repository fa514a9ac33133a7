// The logger's MQTT side, when asked for: the queue, the publisher, the
// discovery configs of the chips seen so far and their diagnostics, the
// configs a run before published and this one does not cleared, and what
// it says about them: a full queue once when it begins to drop readings and
// once when it has room again, with the count.
#ifndef COMMANDS_LOG_MQTT_SIDE_H
#define COMMANDS_LOG_MQTT_SIDE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "commands/log/cycle/reading.h"
#include "commands/log/log_options.h"
#include "commands/log/mqtt/ha_discovery.h"
#include "commands/log/mqtt/mqtt_publisher.h"
#include "commands/log/mqtt/publish_queue.h"

namespace qvr264log {

class MqttSide {
public:
    using Note = std::function<void(const std::string &)>;

    // Checks the CA file, the password file and the topic prefix, then
    // starts the publisher; false with `whyNot` when one of them cannot be
    // used, with nothing sent. The network read (adapter type, port number)
    // names the record of the discovery configs published.
    bool start(const LogOptions &o, Note note, std::string &whyNot, int16_t adapterType = 99,
               int16_t portNum = 99);

    // The reading's state, and before a chip's first one its discovery
    // configs (when asked for), the device named by --names when it is
    // there; then its diagnostics where they changed.
    void publish(const Reading &reading);
    // After each cycle: says when the queue begins and ends dropping. After
    // the first, clears the recorded configs of chips it did not read; the
    // record follows what is published.
    void endOfCycle();
    // Sends what is left (waiting at most a few seconds) and stops. The
    // number of readings that were not published, each said: dropped from
    // the full queue, refused by the library, or left when time ran out.
    uint64_t finish();

private:
    Note note_;
    const chipnames::ChipNames *names_ = nullptr;
    std::string prefix_;
    bool discovery_ = false;
    DiscoverySettings discoverySettings_;
    std::unique_ptr<PublishQueue> queue_;
    std::unique_ptr<MqttPublisher> publisher_;
    struct Chip {
        int bits = 0;  // the resolution its configs were made for; 0 before them
        uint64_t crcFailures = 0;
        uint64_t crcRetries = 0;
        PowerSupply power = PowerSupply::Unknown;
        std::string diagnostics;  // the last published
    };
    std::map<tmex::Rom, Chip> chips_;
    void announce(const tmex::Rom &rom, int bits);
    void keepRecord();
    std::string recordPath_;
    bool recordExisted_ = false;
    std::set<std::string> recorded_;   // as the run before left it
    std::set<std::string> published_;  // config topics of this run
    std::set<std::string> cleared_;
    std::set<std::string> written_;  // in the record now
    bool firstCycleDone_ = false;
    bool recordFailed_ = false;
    bool dropping_ = false;
    uint64_t droppedBefore_ = 0;  // by the queue before the current drop began
};

}  // namespace qvr264log

#endif
