/*
 * A single thread takes messages from the shared queue and hands them to libmosquitto, over one
 * connection after another. run() makes a client for each connection and calls session(), which
 * connects, sends the standing messages and then the queue until the connection is lost or
 * finish() ends it. Between connections run() waits with a growing pause. The callbacks run inside
 * the library calls session() makes, so the connection state and the in-flight list stay on that
 * thread and need no lock. The caller's thread meets it at the queue, the locked standing list and
 * a few atomics.
 */
#include "commands/log/mqtt/mqtt_publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvr264log {

namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
constexpr size_t kInflightMost = 20;  // libmosquitto's own default window
constexpr auto kConnackWait = std::chrono::seconds(10);
constexpr auto kLoopSlice = std::chrono::milliseconds(50);
constexpr auto kRetryFirst = std::chrono::milliseconds(500);
constexpr auto kRetryMost = std::chrono::milliseconds(30000);

// The library's texts end in a full stop; ours go on after them.
std::string clause(const char *text)
{
    std::string s = text;
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::string reason(int rc)
{
    // errno is read only here, so call this straight after the failing library call, before
    // anything else can change it.
    return clause(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
}

// Failures that belong to the one message, not to the connection: sending
// it again can never work.
bool refusesTheMessage(int rc)
{
    return rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8
           || rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_QOS_NOT_SUPPORTED
           || rc == MOSQ_ERR_NOT_SUPPORTED;
}

std::once_flag gLibInit;

}  // namespace

struct MqttCallbacks {
    static MqttPublisher &self(void *obj) { return *static_cast<MqttPublisher *>(obj); }
    static void onConnect(mosquitto *, void *obj, int rc)
    {
        // connack_ stays -1 until the broker answers; 0 is acceptance and a value above 0 a
        // refusal, which is how session() tells the three apart.
        self(obj).connack_ = rc;
        self(obj).connected_ = rc == 0;
        if (rc == 0)
            self(obj).everConnected_ = true;
    }
    static void onDisconnect(mosquitto *, void *obj, int) { self(obj).connected_ = false; }
    static void onPublish(mosquitto *, void *obj, int mid)
    {
        MqttPublisher &p = self(obj);
        auto it = std::find_if(p.inflight_.begin(), p.inflight_.end(),
                               [&](const std::pair<int, uint64_t> &e) { return e.first == mid; });
        if (it == p.inflight_.end())
            return;  // the availability or a standing message
        p.queue_.acknowledge(it->second);
        p.inflight_.erase(it);
    }
};

MqttPublisher::MqttPublisher(MqttConnection connection, PublishQueue &queue,
                             std::function<void(const std::string &)> note)
    : c_(std::move(connection)), queue_(queue), note_(std::move(note))
{
    std::call_once(gLibInit, [] { mosquitto_lib_init(); });
}

MqttPublisher::~MqttPublisher()
{
    // Destroying a joinable std::thread would end the program. A deadline of now gives up on
    // queued readings but still lets a live session say "offline".
    if (thread_.joinable())
        finish(std::chrono::steady_clock::now());
}

std::string MqttPublisher::address() const
{
    // An IPv6 address has colons of its own, so it gets brackets: host ::1 with port 1883 gives
    // [::1]:1883.
    const bool v6 = c_.host.find(':') != std::string::npos;
    return (v6 ? "[" + c_.host + "]" : c_.host) + ":" + std::to_string(c_.port);
}

void MqttPublisher::start()
{
    // Call this once: assigning over a thread that is still joinable terminates the program.
    thread_ = std::thread([this] { run(); });
}

void MqttPublisher::addStanding(MqttMessage message)
{
    // session() walks this list under the same lock, as push_back may move its elements. Messages
    // are only appended, so session()'s count of those sent stays right, and one added while
    // connected goes out on the next pass.
    std::lock_guard<std::mutex> lock(standingMutex_);
    standing_.push_back(std::move(message));
}

bool MqttPublisher::finish(std::chrono::steady_clock::time_point deadline)
{
    // The deadline must be stored before the flag: it is no atomic itself, and the publisher's
    // thread reads it only after seeing finishing_ true.
    deadline_ = deadline;
    finishing_ = true;
    if (thread_.joinable())
        thread_.join();
    return queue_.size() == 0;
}

void MqttPublisher::say(const std::string &sentence)
{
    if (sentence == lastSaid_)
        return;
    lastSaid_ = sentence;
    note_(sentence);
}

void MqttPublisher::sayAway(const std::string &sentence)
{
    if (away_)
        return;
    away_ = true;
    say(sentence);
}

void MqttPublisher::sayBack()
{
    // wasThere_ is read before it is set below, so only a connection after an earlier success is
    // said with "again", not one after failed first attempts.
    if (wasThere_ && !away_)
        return;
    say("connected to the MQTT broker " + address() + (wasThere_ ? " again" : ""));
    away_ = false;
    wasThere_ = true;
}

void MqttPublisher::pause(std::chrono::milliseconds d)
{
    const auto until = std::chrono::steady_clock::now() + d;
    // Sleeping in slices of 50 ms lets finish() cut a long back-off short once the queue is empty
    // or the deadline has passed. With readings still queued before the deadline, the pause runs
    // its full length.
    while (std::chrono::steady_clock::now() < until) {
        if (finishing_ && (queue_.size() == 0 || std::chrono::steady_clock::now() >= deadline_))
            return;
        std::this_thread::sleep_until(
            std::min(until, std::chrono::steady_clock::now() + kLoopSlice));
    }
}

// One connection from connect to loss or finish. False when the thread is
// to end.
bool MqttPublisher::session(mosquitto *mosq)
{
    using clock = std::chrono::steady_clock;
    connected_ = false;
    connack_ = -1;
    // Message ids belong to one client. An entry left from the last connection could match a new
    // id and acknowledge the wrong reading.
    inflight_.clear();
    mosquitto_connect_callback_set(mosq, MqttCallbacks::onConnect);
    mosquitto_disconnect_callback_set(mosq, MqttCallbacks::onDisconnect);
    mosquitto_publish_callback_set(mosq, MqttCallbacks::onPublish);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    static const char kOffline[] = "offline";
    static const char kOnline[] = "online";
    // The will travels in the connect packet, so it must be set before connecting. sizeof counts
    // the terminating null, hence the - 1: 7 bytes for "offline".
    mosquitto_will_set(mosq, c_.availabilityTopic.c_str(), int(sizeof kOffline - 1), kOffline, kQos,
                       true);
    if (!c_.user.empty())
        mosquitto_username_pw_set(mosq, c_.user.c_str(), c_.password.c_str());
    if (!c_.caFile.empty()) {
        const int rc =
            mosquitto_tls_set(mosq, c_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        // Returning false ends the thread with no retry; readings then stay in the queue.
        if (rc != MOSQ_ERR_SUCCESS) {
            say("MQTT: cannot use the certificate file " + c_.caFile + ": " + reason(rc));
            return false;
        }
    }
    int rc = mosquitto_connect_async(mosq, c_.host.c_str(), c_.port, kKeepAliveSeconds);
    const auto connectStart = clock::now();
    // Waits for the broker's answer in passes of about 50 ms, so that the time limit and
    // finish()'s deadline are both looked at in between.
    while (rc == MOSQ_ERR_SUCCESS && !connected_ && connack_ <= 0) {
        rc = mosquitto_loop(mosq, int(kLoopSlice.count()), 1);
        if (clock::now() - connectStart > kConnackWait) {
            sayAway("cannot connect to the MQTT broker " + address() + ": it does not answer");
            return true;
        }
        if (finishing_ && clock::now() >= deadline_)
            return false;
    }
    // Tested before rc, so that the broker's own reason is said rather than an error the loop
    // returned along with the refusal.
    if (connack_ > 0) {
        sayAway("the MQTT broker " + address()
                + " refused the connection: " + clause(mosquitto_connack_string(connack_)));
        return true;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        sayAway("cannot connect to the MQTT broker " + address() + ": " + reason(rc)
                + "; readings wait in a queue of " + std::to_string(queue_.bound()));
        return true;
    }
    sayBack();
    // No message id is kept, so onPublish finds no entry for its acknowledgement and leaves the
    // queue alone.
    const int online = mosquitto_publish(mosq, nullptr, c_.availabilityTopic.c_str(),
                                         int(sizeof kOnline - 1), kOnline, kQos, true);
    if (online != MOSQ_ERR_SUCCESS)
        say("MQTT: cannot send " + c_.availabilityTopic + ": " + reason(online));
    size_t standingSent = 0;  // standing messages sent on this connection
    while (connected_) {
        {
            std::lock_guard<std::mutex> lock(standingMutex_);
            // The count moves on after a failure too, so a message the library turns down is not
            // tried again until the next connection.
            for (; standingSent < standing_.size(); ++standingSent) {
                const MqttMessage &m = standing_[standingSent];
                const int sent =
                    mosquitto_publish(mosq, nullptr, m.topic.c_str(), int(m.payload.size()),
                                      m.payload.data(), kQos, true);
                if (sent != MOSQ_ERR_SUCCESS)
                    say("MQTT: cannot send " + m.topic + ": " + reason(sent));
            }
        }
        // At most 20 readings are with the library at once: of 25 waiting, 20 go now and another
        // follows each acknowledgement. The rest stay unsent in the queue.
        while (inflight_.size() < kInflightMost) {
            auto next = queue_.takeUnsent();
            if (!next)
                break;
            int mid = 0;
            const MqttMessage &m = next->second;
            rc = mosquitto_publish(mosq, &mid, m.topic.c_str(), int(m.payload.size()),
                                   m.payload.data(), kQos, true);
            if (rc == MOSQ_ERR_SUCCESS) {
                inflight_.emplace_back(mid, next->first);
            } else if (refusesTheMessage(rc)) {
                say("MQTT: a reading cannot be sent: " + reason(rc)
                    + "; such readings are dropped");
                // Acknowledging takes the reading out of the queue, or it would come back on every
                // connection. rc is then reset, as the check after this loop would otherwise end a
                // working connection.
                queue_.acknowledge(next->first);
                ++refused_;
                rc = MOSQ_ERR_SUCCESS;
            } else {
                break;  // the connection's fault: it goes again on the next one
            }
        }
        if (rc != MOSQ_ERR_SUCCESS)
            break;
        // size() also counts readings sent but not yet acknowledged, so an empty queue means none
        // is still on its way.
        if (finishing_ && (queue_.size() == 0 || clock::now() >= deadline_)) {
            // Say goodbye ourselves: a clean disconnect sends no last will.
            int mid = 0;
            mosquitto_publish(mosq, &mid, c_.availabilityTopic.c_str(), int(sizeof kOffline - 1),
                              kOffline, kQos, true);
            inflight_.emplace_back(mid, 0);  // number 0 names no queued message
            // This wait has its own limit of two seconds and may run past the deadline. It ends
            // early when onPublish erases the entry for mid.
            const auto until = clock::now() + std::chrono::seconds(2);
            auto waiting = [&] {
                return std::any_of(
                    inflight_.begin(), inflight_.end(),
                    [&](const std::pair<int, uint64_t> &e) { return e.first == mid; });
            };
            while (waiting() && clock::now() < until
                   && mosquitto_loop(mosq, int(kLoopSlice.count()), 1) == MOSQ_ERR_SUCCESS) {
            }
            mosquitto_disconnect(mosq);
            mosquitto_loop(mosq, int(kLoopSlice.count()), 1);
            return false;
        }
        // With more to send and room in the window the loop does not wait: 3 unsent and 19 in
        // flight give 0, 20 in flight give 50 ms. That wait also bounds how late a new reading or
        // finish() is noticed.
        rc = mosquitto_loop(
            mosq, queue_.unsent() && inflight_.size() < kInflightMost ? 0 : int(kLoopSlice.count()),
            1);
        if (rc != MOSQ_ERR_SUCCESS)
            break;
    }
    // If rc still shows success, the loop ended because onDisconnect cleared connected_.
    sayAway("lost the MQTT broker " + address() + ": "
            + (rc == MOSQ_ERR_SUCCESS ? std::string("it ended the connection") : reason(rc))
            + "; readings wait in a queue of " + std::to_string(queue_.bound()));
    return true;
}

void MqttPublisher::run()
{
    auto over = [&] {
        return finishing_ && (queue_.size() == 0 || std::chrono::steady_clock::now() >= deadline_);
    };
    std::chrono::milliseconds retry = kRetryFirst;
    while (true) {
        // `this` is the pointer the callbacks get back as obj; true asks for a clean session, so
        // the broker keeps none of the last one.
        mosquitto *mosq = mosquitto_new(c_.clientId.c_str(), true, this);
        if (!mosq) {
            say(std::string("MQTT: cannot make a client: ") + std::strerror(errno));
            return;
        }
        const auto began = std::chrono::steady_clock::now();
        const bool goOn = session(mosq);
        mosquitto_destroy(mosq);
        // Done after the client is gone, when no callback can acknowledge anything more; the next
        // session then starts from the oldest reading.
        queue_.resendAll();
        if (!goOn || over())
            return;
        // A connection that lasted resets the back-off.
        if (std::chrono::steady_clock::now() - began > std::chrono::seconds(10))
            retry = kRetryFirst;
        pause(retry);
        // Connections that fail quickly are followed by pauses of 500, 1000, 2000, 4000, 8000 and
        // 16000 ms, then 30000 ms each time, as 32000 is cut to the limit.
        retry = std::min(retry * 2, kRetryMost);
        if (over())
            return;
    }
}

}  // namespace qvr264log
