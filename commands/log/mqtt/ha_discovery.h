// The Home Assistant discovery configs that make a thermometer appear there
// by itself: one device per chip, its temperature entity named by the device
// alone and its alarm beside it, both available while the logger is and
// while the chip's last reading was good, and expired when readings stop
// coming.
#ifndef COMMANDS_LOG_MQTT_HA_DISCOVERY_H
#define COMMANDS_LOG_MQTT_HA_DISCOVERY_H

#include <chrono>
#include <string>

#include "commands/log/mqtt/publish_queue.h"
#include "tmexdriver/link/link.h"

namespace qvr264log {

// What every chip's config shares.
struct DiscoverySettings {
    std::string prefix;  // the logger's topic prefix
    std::chrono::seconds expireAfter{30};
};

// About three cycles: a reading that old means the logger has stopped
// reading that chip. Never below three seconds, which a conversion and the
// reads of many chips can take.
std::chrono::seconds expiryFor(std::chrono::milliseconds interval);

// The name Home Assistant shows for the chip: `chipName` when it has one,
// else its model and box form ("DS18B20 8300.0007.5A3C.2128").
std::string haDeviceName(const tmex::Rom &rom, const std::string &chipName);

// homeassistant/sensor/<node>/<kernel name>/config, where node is the
// prefix with every character other than letters, digits, "_" and "-" made
// "_". The value is always in °C, whatever the lines use: Home Assistant
// converts by itself, and a unit changed under an existing sensor breaks
// its statistics.
MqttMessage discoveryMessage(const DiscoverySettings &settings, const tmex::Rom &rom,
                             const std::string &deviceName);

// homeassistant/binary_sensor/<node>/<kernel name>/config: the chip's alarm
// as a problem on the same device, on while the state's `alarm` is true, its
// thresholds as attributes, available as the temperature is.
MqttMessage alarmDiscoveryMessage(const DiscoverySettings &settings, const tmex::Rom &rom,
                                  const std::string &deviceName);

}  // namespace qvr264log

#endif
