// What the logger publishes, and where: a reading's state message and the
// availability topic.
#ifndef COMMANDS_LOG_MQTT_MQTT_TOPICS_H
#define COMMANDS_LOG_MQTT_MQTT_TOPICS_H

#include <string>

#include "commands/log/cycle/reading.h"
#include "commands/log/mqtt/publish_queue.h"
#include "commands/shared/chip_names_file/names_file.h"
#include "commands/shared/json_text/json_text.h"

namespace qvr264log {

// "qvr264/<host name>"
std::string defaultTopicPrefix();

std::string availabilityTopic(const std::string &prefix);
// PREFIX/<kernel name>/state, the chip named without the dots of its box
// form, as the kernel's bus names it.
std::string stateTopic(const std::string &prefix, const tmex::Rom &rom);

// Why `prefix` cannot begin the logger's topics, said after the prefix
// ("starts with $, ..."); empty when it can. Checks what the MQTT library
// and the broker would refuse, so that a bad prefix is said at the start
// and not found out by readings that never arrive.
std::string topicPrefixFault(const std::string &prefix);

// The reading as one JSON object, the fields of a JSON line, always in °C
// (--fahrenheit is for the lines): what reads it converts by itself.
// With `names` (the logger's --names) it holds the chip's name too.
MqttMessage stateMessage(const std::string &prefix, const Reading &reading,
                         const chipnames::ChipNames *names = nullptr);

using jsontext::jsonString;

}  // namespace qvr264log

#endif
