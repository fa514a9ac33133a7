// What the logger publishes, and where: a reading's state message, the
// availability topic, and the Home Assistant discovery config that makes a
// thermometer appear there as a sensor by itself.
#ifndef TOOLS_LOG_MQTT_TOPICS_H
#define TOOLS_LOG_MQTT_TOPICS_H

#include <string>

#include "tools/chip_names_file/names_file.h"
#include "tools/json_text/json_text.h"
#include "tools/log/publish_queue.h"
#include "tools/log/reading.h"

namespace qvr264log {

// "qvr264/<host name>"
std::string defaultTopicPrefix();

std::string availabilityTopic(const std::string &prefix);
// PREFIX/<kernel name>/state, the chip named without the dots of its box
// form, as the kernel's bus names it.
std::string stateTopic(const std::string &prefix, const tmex::Rom &rom);

// The reading as one JSON object, the fields of a JSON line (with the name,
// when the logger was given names).
MqttMessage stateMessage(const std::string &prefix, const Reading &reading, bool fahrenheit,
                         const chipnames::ChipNames *names = nullptr);

// homeassistant/sensor/<node>/<kernel name>/config, where node is the
// prefix with every character other than letters, digits, "_" and "-" made "_".
// The device is called by the chip's `name` where it has one.
MqttMessage discoveryMessage(const std::string &prefix, const tmex::Rom &rom, bool fahrenheit,
                             const std::string &name = std::string());

using jsontext::jsonString;

}  // namespace qvr264log

#endif
