#include "commands/log/mqtt_side.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "commands/log/ha_discovery_record.h"
#include "commands/log/mqtt/mqtt_auth.h"
#include "commands/log/mqtt/mqtt_topics.h"

namespace qvr264log {

namespace {

// How long the end of a run waits for the broker to take what is queued.
// The tests of a broker that never takes anything set it shorter in the
// environment rather than wait it out.
std::chrono::milliseconds flushAtEnd()
{
    constexpr auto kFlushAtEnd = std::chrono::seconds(10);
    const char *text = std::getenv("QVR264_LOG_MQTT_FLUSH_MS");
    if (!text || !*text)
        return kFlushAtEnd;
    char *end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end || ms < 0 || ms > 600000)
        return kFlushAtEnd;
    return std::chrono::milliseconds(ms);
}

std::string readings(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " reading" : " readings");
}

std::string hostName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "localhost";
    return host;
}

}  // namespace

bool MqttSide::start(const LogOptions &o, Note note, std::string &whyNot, int16_t adapterType,
                     int16_t portNum)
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
    const std::string host = hostName();
    discoverySettings_ = DiscoverySettings{prefix_, host, expiryFor(o.interval),
                                           pageUrlFor(o.http.host, o.http.port, host)};
    if (discovery_) {
        recordPath_ = discoveryRecordPath(adapterType, portNum);
        recordExisted_ = !recordPath_.empty() && access(recordPath_.c_str(), F_OK) == 0;
        recorded_ = readDiscoveryRecord(recordPath_);
        written_ = recorded_;
    }
    c.availabilityTopic = availabilityTopic(prefix_);
    c.clientId = "qvr264-log-" + host + "-" + std::to_string(getpid());
    queue_ = std::make_unique<PublishQueue>(o.mqtt.queueBound);
    publisher_ = std::make_unique<MqttPublisher>(c, *queue_, note_);
    publisher_->start();
    return true;
}

void MqttSide::announce(const tmex::Rom &rom, int bits)
{
    const std::string name = names_ ? chipnames::nameOf(*names_, rom) : std::string();
    // A config sent again later (another resolution) goes after the first
    // on every connect, so it is the one that stays.
    for (MqttMessage &m :
         discoveryMessages(discoverySettings_, rom, haDeviceName(rom, name), bits)) {
        published_.insert(m.topic);
        publisher_->addStanding(std::move(m));
    }
    // A first run of this version clears where the one before put the chip.
    const std::string legacy = legacyConfigTopic(prefix_, rom);
    if (!recordExisted_ && !published_.count(legacy) && cleared_.insert(legacy).second)
        publisher_->addStanding(MqttMessage{legacy, std::string()});
}

void MqttSide::publish(const Reading &reading)
{
    if (!queue_ || !reading.hasChip())
        return;
    Chip &chip = chips_[reading.rom];
    const bool ok = reading.status == ReadingStatus::Ok;
    if (discovery_) {
        // The resolution a good reading shows; 12 bits until one comes.
        const int bits = ok ? reading.temperature.bits : chip.bits ? chip.bits : 12;
        if (!chip.bits || displayPrecision(bits) != displayPrecision(chip.bits)) {
            chip.bits = bits;
            announce(reading.rom, bits);
        }
    }
    queue_->push(stateMessage(prefix_, reading, names_));
    if (!discovery_)
        return;
    chip.crcFailures += reading.status == ReadingStatus::Crc;
    chip.crcRetries += uint64_t(std::max(0, reading.crcRetries));
    if (reading.power != PowerSupply::Unknown)
        chip.power = reading.power;
    MqttMessage diagnostics =
        diagnosticsMessage(prefix_, reading.rom, chip.crcFailures, chip.crcRetries, chip.power);
    if (diagnostics.payload != chip.diagnostics) {
        chip.diagnostics = diagnostics.payload;
        queue_->push(std::move(diagnostics));
    }
}

// The record lists what this run published, and what it cleared until the
// broker has taken the clearing (else the next run clears it again).
void MqttSide::keepRecord()
{
    std::set<std::string> record = published_;
    if (!publisher_->everConnected())
        record.insert(cleared_.begin(), cleared_.end());
    if (recordPath_.empty() || record == written_)
        return;
    std::string why;
    if (!writeDiscoveryRecord(recordPath_, record, why)) {
        if (!recordFailed_)
            note_("cannot keep the Home Assistant configs published in " + recordPath_ + ": " + why
                  + "; the next run cannot clear those of chips gone by then");
        recordFailed_ = true;
        return;
    }
    written_ = record;
}

void MqttSide::endOfCycle()
{
    if (!queue_)
        return;
    if (discovery_) {
        // The chips read in the first cycle are those on the network now.
        if (!firstCycleDone_) {
            firstCycleDone_ = true;
            for (const std::string &t : recorded_)
                if (!published_.count(t) && cleared_.insert(t).second)
                    publisher_->addStanding(MqttMessage{t, std::string()});
        }
        keepRecord();
    }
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
    publisher_->finish(std::chrono::steady_clock::now() + flushAtEnd());
    if (discovery_)
        keepRecord();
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
