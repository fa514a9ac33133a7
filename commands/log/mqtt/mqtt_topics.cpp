/*
 * Builds the topics and payloads of the logger's MQTT messages and checks the prefix they share.
 * MqttSide::start() runs the prefix through topicPrefixFault() before using it; the functions that
 * join it into a topic test nothing themselves. stateMessage() pairs a reading's JSON with its
 * chip's topic, ready for the queue.
 */
#include "commands/log/mqtt/mqtt_topics.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cstdio>

#include "commands/log/cycle/chip_ids.h"
#include "commands/log/output/line_format.h"

namespace qvr264log {

std::string defaultTopicPrefix()
{
    char host[256] = {};
    // The last byte is kept out of reach and stays zero, since gethostname may leave a cut-off
    // name without a terminator.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "qvr264/localhost";
    return std::string("qvr264/") + host;
}

std::string availabilityTopic(const std::string &prefix)
{
    return prefix + "/availability";
}

std::string stateTopic(const std::string &prefix, const tmex::Rom &rom)
{
    return prefix + "/" + kernelName(rom) + "/state";
}

std::string topicPrefixFault(const std::string &prefix)
{
    // The longest topic made from it: PREFIX/<kernel name>/state.
    const std::string longest = stateTopic(prefix, tmex::Rom{0x28});
    // Must come before the tests of back() and prefix[0] below, which need at least one character;
    // likewise the length test comes before the size is narrowed to int.
    if (prefix.empty())
        return "is empty";
    if (longest.size() > 65535)
        return "is " + std::to_string(prefix.size())
               + " bytes long: its topics would pass the 65,535 bytes an MQTT topic may have";
    if (mosquitto_validate_utf8(prefix.data(), int(prefix.size())) != MOSQ_ERR_SUCCESS)
        return "is no valid UTF-8 text or holds a control character, which MQTT topics may not";
    if (prefix.find_first_of("#+") != std::string::npos)
        return "holds a wildcard (# or +), which only a subscription may use";
    if (prefix.back() == '/')
        return "ends in /";
    if (prefix[0] == '$')
        return "starts with $, which brokers keep for their own topics";
    // Whatever else the library would refuse at the first publish.
    for (const std::string &topic : {longest, availabilityTopic(prefix)}) {
        const int rc = mosquitto_pub_topic_check2(topic.data(), topic.size());
        if (rc != MOSQ_ERR_SUCCESS)
            return std::string("makes topics the MQTT library refuses: ") + mosquitto_strerror(rc);
    }
    return std::string();
}

MqttMessage stateMessage(const std::string &prefix, const Reading &reading,
                         const chipnames::ChipNames *names)
{
    std::string payload = readingLine(LineFormat::Jsonl, reading, false, names);
    payload.pop_back();  // the line's newline
    // Each chip has one topic, and the publisher sends retained, so the broker keeps just a chip's
    // latest reading.
    return MqttMessage{stateTopic(prefix, reading.rom), payload};
}

}  // namespace qvr264log
