#include "tools/log/mqtt_topics.h"

#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "tools/log/chip_names.h"
#include "tools/log/line_format.h"
#include "tmexdriver/devices/ds18x20/families.h"

namespace qvr264log {

std::string defaultTopicPrefix()
{
    char host[256] = {};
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

MqttMessage stateMessage(const std::string &prefix, const Reading &reading, bool fahrenheit,
                         const chipnames::ChipNames *names)
{
    std::string payload = readingLine(LineFormat::Jsonl, reading, fahrenheit, names);
    payload.pop_back();  // the line's newline
    return MqttMessage{stateTopic(prefix, reading.rom), payload};
}

MqttMessage discoveryMessage(const std::string &prefix, const tmex::Rom &rom, bool fahrenheit,
                             const std::string &chipName)
{
    std::string node;
    for (char c : prefix)
        node += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    const std::string name = kernelName(rom);
    // The family's name without its kind: "DS18B20".
    const tmex::ds18x20::FamilyInfo *family = tmex::ds18x20::findFamily(rom[0]);
    std::string model = family ? family->name : "1-Wire";
    model = model.substr(0, model.find(' '));
    const std::string payload =
        "{\"name\":" + jsonString(model + " " + name)
        + ",\"unique_id\":" + jsonString(node + "_" + name)
        + ",\"state_topic\":" + jsonString(stateTopic(prefix, rom))
        + ",\"json_attributes_topic\":" + jsonString(stateTopic(prefix, rom))
        + ",\"value_template\":" + jsonString(fahrenheit ? "{{ value_json.fahrenheit }}"
                                                         : "{{ value_json.celsius }}")
        + ",\"unit_of_measurement\":" + jsonString(fahrenheit ? "°F" : "°C")
        + ",\"device_class\":\"temperature\",\"state_class\":\"measurement\""
        + ",\"availability_topic\":" + jsonString(availabilityTopic(prefix))
        + ",\"device\":{\"identifiers\":[" + jsonString("qvr264_" + name) + "],\"name\":"
        + jsonString(chipName.empty() ? model + " " + boxChipId(rom) : chipName) + ",\"model\":" + jsonString(model) + "}}";
    return MqttMessage{"homeassistant/sensor/" + node + "/" + name + "/config", payload};
}

}  // namespace qvr264log
