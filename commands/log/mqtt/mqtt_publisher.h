// The MQTT side of the logger: one thread that keeps a connection to the
// broker (libmosquitto), sends the queue's messages retained at QoS 1 and
// lets them go once acknowledged. Each connection is a fresh client, so
// after a loss the queue alone decides what goes again. The availability
// topic says "online" on every connect; the last will says "offline".
#ifndef COMMANDS_LOG_MQTT_MQTT_PUBLISHER_H
#define COMMANDS_LOG_MQTT_MQTT_PUBLISHER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/log/mqtt/publish_queue.h"

struct mosquitto;

namespace qvr264log {

struct MqttConnection {
    std::string host;
    int port = 1883;
    std::string user;  // empty: no user name
    std::string password;
    std::string caFile;  // set: TLS
    std::string clientId;
    std::string availabilityTopic;
};

class MqttPublisher {
public:
    // `note` gets one sentence for standard error at each change of the
    // connection's state (a failure is said once until it changes).
    MqttPublisher(MqttConnection connection, PublishQueue &queue,
                  std::function<void(const std::string &)> note);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    void start();
    // A retained message sent on every connect before the queue, such as a
    // discovery config.
    void addStanding(MqttMessage message);
    // Sends what is queued (waiting at most until `deadline`), says
    // "offline", disconnects and stops the thread. True when the queue was
    // emptied.
    bool finish(std::chrono::steady_clock::time_point deadline);

    std::string address() const;
    // Whether the broker took a connection, and with it the standing messages.
    bool everConnected() const { return everConnected_; }
    // Readings the library refused to send (said once, then dropped).
    uint64_t refused() const { return refused_; }

private:
    void run();
    bool session(mosquitto *mosq);
    void say(const std::string &sentence);
    // The broker's coming and going: a failed connect is said only as an
    // outage's first sentence, the connect that ends one once.
    void sayAway(const std::string &sentence);
    void sayBack();
    void pause(std::chrono::milliseconds d);

    MqttConnection c_;
    PublishQueue &queue_;
    std::function<void(const std::string &)> note_;
    std::thread thread_;
    std::atomic<bool> finishing_{false};
    std::chrono::steady_clock::time_point deadline_;
    std::mutex standingMutex_;
    std::vector<MqttMessage> standing_;
    std::string lastSaid_;
    bool away_ = false;      // the broker's absence has been said
    bool wasThere_ = false;  // a connection has been made before
    std::atomic<uint64_t> refused_{0};
    std::atomic<bool> everConnected_{false};

    friend struct MqttCallbacks;
    bool connected_ = false;
    int connack_ = -1;
    std::vector<std::pair<int, uint64_t>> inflight_;  // message id, queue number
};

}  // namespace qvr264log

#endif
