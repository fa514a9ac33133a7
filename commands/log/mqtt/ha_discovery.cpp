#include "commands/log/mqtt/ha_discovery.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "commands/log/cycle/chip_ids.h"
#include "cmdline/version.h"
#include "commands/log/mqtt/mqtt_topics.h"
#include "tmexdriver/devices/ds18x20/families.h"

namespace qvr264log {

namespace {

// The members of one JSON object, in the order they are added.
class JsonMembers {
public:
    JsonMembers &text(const char *key, const std::string &value)
    {
        return json(key, jsonString(value));
    }
    JsonMembers &json(const char *key, const std::string &value)
    {
        body_ += (body_.empty() ? "" : ",") + jsonString(key) + ":" + value;
        return *this;
    }
    std::string object() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

// The family's name without its kind: "DS18B20".
std::string modelOf(const tmex::Rom &rom)
{
    const tmex::ds18x20::FamilyInfo *family = tmex::ds18x20::findFamily(rom[0]);
    const std::string name = family ? family->name : "1-Wire";
    return name.substr(0, name.find(' '));
}

std::string nodeOf(const std::string &prefix)
{
    std::string node;
    for (char c : prefix)
        node += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return node;
}

// Both must say so: the logger is running, and the chip's last reading was good.
std::string whileReadingWell(const DiscoverySettings &settings, const tmex::Rom &rom)
{
    return "[" + JsonMembers().text("topic", availabilityTopic(settings.prefix)).object() + ","
           + JsonMembers()
                 .text("topic", stateTopic(settings.prefix, rom))
                 .text("value_template",
                       "{{ 'online' if value_json.status == 'ok' else 'offline' }}")
                 .object()
           + "]";
}

// The chip's device, the same in each of its entities' configs.
std::string deviceOf(const tmex::Rom &rom, const std::string &deviceName)
{
    return JsonMembers()
        .json("identifiers", "[" + jsonString("qvr264_" + kernelName(rom)) + "]")
        .text("name", deviceName)
        .text("model", modelOf(rom))
        .object();
}

std::string originOf()
{
    return JsonMembers()
        .text("name", "qvr264-log")
        .text("sw_version", cmdline::kProjectVersion)
        .object();
}

// An entity's own members, then what every entity of a chip says alike:
// expired when readings stop, available while the chip reads well, its device.
std::string entityConfig(JsonMembers entity, const DiscoverySettings &settings,
                         const tmex::Rom &rom, const std::string &deviceName)
{
    return entity.json("expire_after", std::to_string(settings.expireAfter.count()))
        .json("availability", whileReadingWell(settings, rom))
        .text("availability_mode", "all")
        .json("device", deviceOf(rom, deviceName))
        .json("origin", originOf())
        .object();
}

}  // namespace

std::chrono::seconds expiryFor(std::chrono::milliseconds interval)
{
    const double threeCycles = 3 * std::chrono::duration<double>(interval).count();
    return std::chrono::seconds(std::max<long long>(3, std::llround(std::ceil(threeCycles))));
}

std::string haDeviceName(const tmex::Rom &rom, const std::string &chipName)
{
    return chipName.empty() ? modelOf(rom) + " " + boxChipId(rom) : chipName;
}

MqttMessage discoveryMessage(const DiscoverySettings &settings, const tmex::Rom &rom,
                             const std::string &deviceName)
{
    const std::string node = nodeOf(settings.prefix);
    const std::string chip = kernelName(rom);
    const std::string state = stateTopic(settings.prefix, rom);
    JsonMembers temperature;
    temperature
        .json("name", "null")  // the device's name alone
        .text("unique_id", node + "_" + chip)
        .text("state_topic", state)
        .text("json_attributes_topic", state)
        .text("value_template", "{{ value_json.celsius }}")
        .text("unit_of_measurement", "°C")
        .text("device_class", "temperature")
        .text("state_class", "measurement");
    return MqttMessage{"homeassistant/sensor/" + node + "/" + chip + "/config",
                       entityConfig(temperature, settings, rom, deviceName)};
}

MqttMessage alarmDiscoveryMessage(const DiscoverySettings &settings, const tmex::Rom &rom,
                                  const std::string &deviceName)
{
    const std::string node = nodeOf(settings.prefix);
    const std::string chip = kernelName(rom);
    const std::string state = stateTopic(settings.prefix, rom);
    // "None" is Home Assistant's word for a state it does not know: a line
    // whose chip was not read has no alarm.
    const char *value =
        "{{ 'None' if value_json.alarm is none else "
        "('ON' if value_json.alarm else 'OFF') }}";
    const char *thresholds =
        "{{ {'alarm_low': value_json.alarm_low, "
        "'alarm_high': value_json.alarm_high} | tojson }}";
    JsonMembers alarm;
    alarm.text("name", "Alarm")
        .text("unique_id", node + "_" + chip + "_alarm")
        .text("state_topic", state)
        .text("value_template", value)
        .text("json_attributes_topic", state)
        .text("json_attributes_template", thresholds)
        .text("device_class", "problem");
    return MqttMessage{"homeassistant/binary_sensor/" + node + "/" + chip + "/config",
                       entityConfig(alarm, settings, rom, deviceName)};
}

}  // namespace qvr264log
