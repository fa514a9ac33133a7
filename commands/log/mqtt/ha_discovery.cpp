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
    // Both must say so: the logger is running, and the chip's last reading was good.
    const std::string availability =
        "[" + JsonMembers().text("topic", availabilityTopic(settings.prefix)).object() + ","
        + JsonMembers()
              .text("topic", state)
              .text("value_template", "{{ 'online' if value_json.status == 'ok' else 'offline' }}")
              .object()
        + "]";
    const std::string device = JsonMembers()
                                   .json("identifiers", "[" + jsonString("qvr264_" + chip) + "]")
                                   .text("name", deviceName)
                                   .text("model", modelOf(rom))
                                   .object();
    const std::string origin = JsonMembers()
                                   .text("name", "qvr264-log")
                                   .text("sw_version", cmdline::kProjectVersion)
                                   .object();
    const std::string payload =
        JsonMembers()
            .json("name", "null")  // the device's name alone
            .text("unique_id", node + "_" + chip)
            .text("state_topic", state)
            .text("json_attributes_topic", state)
            .text("value_template", "{{ value_json.celsius }}")
            .text("unit_of_measurement", "°C")
            .text("device_class", "temperature")
            .text("state_class", "measurement")
            .json("expire_after", std::to_string(settings.expireAfter.count()))
            .json("availability", availability)
            .text("availability_mode", "all")
            .json("device", device)
            .json("origin", origin)
            .object();
    return MqttMessage{"homeassistant/sensor/" + node + "/" + chip + "/config", payload};
}

}  // namespace qvr264log
