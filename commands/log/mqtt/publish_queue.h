// The readings waiting for the MQTT broker, oldest first, bounded: when it
// is full the oldest is dropped (and counted), so a long outage keeps the
// latest readings. A message leaves only once the broker has acknowledged
// it; a lost connection sends every unacknowledged one again, in order.
// Safe to use from the logger's thread and the publisher's at once.
#ifndef COMMANDS_LOG_MQTT_PUBLISH_QUEUE_H
#define COMMANDS_LOG_MQTT_PUBLISH_QUEUE_H

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace qvr264log {

struct MqttMessage {
    std::string topic;
    std::string payload;
};

class PublishQueue {
public:
    explicit PublishQueue(size_t bound);

    void push(MqttMessage message);

    // The oldest message not yet sent, now counted as sent, with the number
    // to acknowledge it by; none when every message has been sent.
    std::optional<std::pair<uint64_t, MqttMessage>> takeUnsent();
    void acknowledge(uint64_t number);
    // The connection was lost: what was sent but not acknowledged goes again.
    void resendAll();

    size_t size() const;
    size_t unsent() const;
    uint64_t dropped() const;
    size_t bound() const { return bound_; }

private:
    struct Entry {
        uint64_t number;
        MqttMessage message;
        bool acknowledged = false;
    };
    void popAcknowledged();

    const size_t bound_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;  // numbers consecutive from the front
    size_t sent_ = 0;            // the first sent_ entries have been sent
    uint64_t next_ = 1;
    uint64_t dropped_ = 0;
};

}  // namespace qvr264log

#endif
