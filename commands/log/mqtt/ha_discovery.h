// The Home Assistant discovery configs that make each thermometer appear
// there by itself: one device per chip, with its temperature, its alarm
// and, as diagnostics, its last reading's status, its CRC failures and its
// power.
// Every entity and its device take their identity from the logger's host
// and the chip's ID alone, so another topic prefix or a restart changes
// nothing in Home Assistant; the state topics follow the prefix.
#ifndef COMMANDS_LOG_MQTT_HA_DISCOVERY_H
#define COMMANDS_LOG_MQTT_HA_DISCOVERY_H

#include <chrono>
#include <string>
#include <vector>

#include "commands/log/cycle/reading.h"
#include "commands/log/mqtt/publish_queue.h"
#include "tmexdriver/link/link.h"

namespace qvr264log {

// What every chip's configs share.
struct DiscoverySettings {
    std::string prefix;  // the logger's topic prefix, where the states are
    std::string host;    // the logger's host name, part of every identity
    std::chrono::seconds expireAfter{30};
    std::string pageUrl;  // the device's configuration_url; empty for none
};

// About three cycles: a reading that old means the logger has stopped
// reading that chip. Never below three seconds, which a conversion and the
// reads of many chips can take.
std::chrono::seconds expiryFor(std::chrono::milliseconds interval);

// The name Home Assistant shows for the chip: `chipName` when it has one,
// else its model and box form ("DS18B20 8300.0007.5A3C.2128").
std::string haDeviceName(const tmex::Rom &rom, const std::string &chipName);

// The decimals Home Assistant shows: 1 at 9 bits, whose step is 0.5 °C;
// 2 at 10 to 12 bits, steps of 0.25 to 0.0625 °C. Two decimals tell every
// step of 10 bits exactly and those of 12 bits apart (22.81, 22.88), and
// more would show digits below the chip's ±0.5 °C accuracy.
int displayPrecision(int resolutionBits);

// The page's address for the device's link, from --http's address: the
// address itself, or this host's name where the server listens on every
// interface; empty where it listens on loopback alone, which a browser
// elsewhere (where Home Assistant is opened) cannot reach.
std::string pageUrlFor(const std::string &httpHost, int httpPort, const std::string &host);

// homeassistant/sensor/qvr264_<host>/<kernel name>[_<entity>]/config for
// the temperature, the status, the CRC failures and the power, and
// homeassistant/binary_sensor/qvr264_<host>/<kernel name>/config for the
// alarm (a problem while the state's `alarm` is true, the thresholds as its
// attributes, available as the temperature is), the host
// with every character other than letters, digits, "_" and "-" made "_".
// The temperature is always in °C, whatever the lines use: Home Assistant
// converts by itself, and a unit changed under an existing sensor breaks
// its statistics.
std::vector<MqttMessage> discoveryMessages(const DiscoverySettings &settings, const tmex::Rom &rom,
                                           const std::string &deviceName, int resolutionBits);

// Where the version before this one put a chip's temperature config: under
// the topic prefix made a topic level, which changed the entity with every
// --topic. A first run of this version clears it.
std::string legacyConfigTopic(const std::string &prefix, const tmex::Rom &rom);

// PREFIX/<kernel name>/diagnostics: what the diagnostic entities read
// besides the state ({"crc_failures":0,"crc_retries":0,"power":"external"}).
std::string diagnosticsTopic(const std::string &prefix, const tmex::Rom &rom);
MqttMessage diagnosticsMessage(const std::string &prefix, const tmex::Rom &rom,
                               uint64_t crcFailures, uint64_t crcRetries, PowerSupply power);

}  // namespace qvr264log

#endif
