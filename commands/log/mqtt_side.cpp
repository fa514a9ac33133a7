#include "commands/log/mqtt_side.h"

#include <unistd.h>

#include "commands/log/mqtt/mqtt_auth.h"
#include "commands/log/mqtt/mqtt_topics.h"

namespace qvr264log {

namespace {

constexpr auto kFlushAtEnd = std::chrono::seconds(10);

std::string readings(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " reading" : " readings");
}

}  // namespace

bool MqttSide::start(const LogOptions &o, Note note, std::string &whyNot)
{
    note_ = std::move(note);
    MqttConnection c;
    c.host = o.mqtt.host;
    c.port = o.mqtt.port.value_or(o.mqtt.caFile.empty() ? 1883 : 8883);
    c.caFile = o.mqtt.caFile;
    if (!c.caFile.empty() && access(c.caFile.c_str(), R_OK) != 0) {
        whyNot = "--mqtt-ca " + c.caFile + ": cannot read it";
        return false;
    }
    if (!o.mqtt.authFile.empty() && !readMqttAuth(o.mqtt.authFile, c.user, c.password, whyNot)) {
        whyNot = "--mqtt-auth: " + whyNot;
        return false;
    }
    prefix_ = o.mqtt.topicPrefix.empty() ? defaultTopicPrefix() : o.mqtt.topicPrefix;
    const std::string fault = topicPrefixFault(prefix_);
    if (!fault.empty()) {
        // Only the host name's prefix gets here: --topic was checked with the options.
        whyNot = "the topic prefix made from the host name " + fault + "; choose one with --topic";
        return false;
    }
    discovery_ = o.mqtt.haDiscovery;
    names_ = o.names ? &*o.names : nullptr;
    discoverySettings_ = DiscoverySettings{prefix_, expiryFor(o.interval)};
    c.availabilityTopic = availabilityTopic(prefix_);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    c.clientId = std::string("qvr264-log-") + host + "-" + std::to_string(getpid());
    queue_ = std::make_unique<PublishQueue>(o.mqtt.queueBound);
    publisher_ = std::make_unique<MqttPublisher>(c, *queue_, note_);
    publisher_->start();
    return true;
}

void MqttSide::publish(const Reading &reading)
{
    if (!queue_ || !reading.hasChip())
        return;
    if (discovery_ && announced_.insert(reading.rom).second) {
        const std::string name = names_ ? chipnames::nameOf(*names_, reading.rom) : std::string();
        const std::string device = haDeviceName(reading.rom, name);
        publisher_->addStanding(discoveryMessage(discoverySettings_, reading.rom, device));
        publisher_->addStanding(alarmDiscoveryMessage(discoverySettings_, reading.rom, device));
    }
    queue_->push(stateMessage(prefix_, reading, names_));
}

void MqttSide::endOfCycle()
{
    if (!queue_)
        return;
    const uint64_t dropped = queue_->dropped();
    if (!dropping_ && dropped > droppedBefore_) {
        dropping_ = true;
        note_("the MQTT queue is full (" + readings(queue_->bound())
              + "): the oldest are dropped until the broker takes them");
    } else if (dropping_ && queue_->size() < queue_->bound()) {
        dropping_ = false;
        note_("the MQTT queue has room again; " + readings(dropped - droppedBefore_)
              + " were dropped meanwhile");
        droppedBefore_ = dropped;
    }
}

uint64_t MqttSide::finish()
{
    if (!publisher_)
        return 0;
    publisher_->finish(std::chrono::steady_clock::now() + kFlushAtEnd);
    const uint64_t left = queue_->size();
    const uint64_t dropped = queue_->dropped();
    const uint64_t refused = publisher_->refused();
    if (left)
        note_(readings(left) + (left == 1 ? " was" : " were") + " not published: the broker "
              + publisher_->address() + " did not take them in time");
    if (dropped)
        note_(readings(dropped) + (dropped == 1 ? " was" : " were")
              + " not published: dropped from the full queue");
    if (refused)
        note_(readings(refused) + (refused == 1 ? " was" : " were")
              + " not published: the MQTT library refused them");
    return left + dropped + refused;
}

}  // namespace qvr264log
