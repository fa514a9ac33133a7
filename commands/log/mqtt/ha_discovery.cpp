/*
 * Builds the MQTT topics and JSON payloads through which Home Assistant sets up one device per
 * chip, and sends nothing itself: callers get topic and payload pairs to publish. Each payload is
 * assembled as text by a small JSON builder, first an entity's own keys, then the keys the chip's
 * entities share. The configs tell Home Assistant which topic to listen to and which JSON field to
 * take from it, so the diagnostics payload written here must keep the field names the templates
 * use. Nothing is remembered between calls; the same arguments give the same messages.
 */
#include "commands/log/mqtt/ha_discovery.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cmdline/version.h"
#include "commands/log/cycle/chip_ids.h"
#include "commands/log/mqtt/mqtt_topics.h"

namespace qvr264log {

namespace {

// The members of one JSON object, in the order they are added.
class JsonMembers {
public:
    JsonMembers &text(const char *key, const std::string &value)
    {
        return json(key, jsonString(value));
    }
    // `value` goes in as it stands, so it must already be valid JSON: a number, null, a list or an
    // object. Strings go through text(), which quotes them. A key added twice would appear twice.
    JsonMembers &json(const char *key, const std::string &value)
    {
        // The comma comes before each member but the first: adding a as "x" and then b as 1 leaves
        // "a":"x","b":1 in body_, and object() puts the braces around it.
        body_ += (body_.empty() ? "" : ",") + jsonString(key) + ":" + value;
        return *this;
    }
    std::string object() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

std::string jsonList(const std::vector<std::string> &texts)
{
    std::string list;
    for (const std::string &t : texts)
        list += (list.empty() ? "" : ",") + jsonString(t);
    return "[" + list + "]";
}

// `text` as one level of a discovery topic: every character other than
// letters, digits, "_" and "-" made "_".
std::string topicLevel(const std::string &text)
{
    std::string level;
    // Works byte by byte, so a UTF-8 letter of two bytes becomes two underscores in the C locale,
    // and "pi.lan" becomes "pi_lan". The cast is needed because isalnum is undefined for a
    // negative char.
    for (char c : text)
        level += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return level;
}

// "qvr264_<host>", as a discovery topic's node and the start of every unique ID.
std::string nodeOf(const std::string &host)
{
    return "qvr264_" + topicLevel(host);
}

// The words here must stay the same as the options of the power entity below. Null stands for an
// unknown supply and becomes a JSON null in the payload.
const char *powerText(PowerSupply p)
{
    switch (p) {
    case PowerSupply::External: return "external";
    case PowerSupply::Parasite: return "parasite";
    case PowerSupply::Unknown: break;
    }
    return nullptr;
}

}  // namespace

std::chrono::seconds expiryFor(std::chrono::milliseconds interval)
{
    // Counted in fractions of a second and rounded up, so short intervals are not cut off: 10000
    // ms gives 30 s, 1100 ms gives 3.3 and so 4 s, 500 ms gives 1.5, then 2, raised to 3 s.
    const double threeCycles = 3 * std::chrono::duration<double>(interval).count();
    return std::chrono::seconds(std::max<long long>(3, std::llround(std::ceil(threeCycles))));
}

std::string haDeviceName(const tmex::Rom &rom, const std::string &chipName)
{
    return chipName.empty() ? modelName(rom) + " " + boxChipId(rom) : chipName;
}

int displayPrecision(int resolutionBits)
{
    return resolutionBits <= 9 ? 1 : 2;
}

std::string pageUrlFor(const std::string &httpHost, int httpPort, const std::string &host)
{
    // Port 0 means that no web server runs, so there is no page to link to either.
    if (httpPort <= 0 || httpHost == "localhost" || httpHost == "::1"
        || httpHost.rfind("127.", 0) == 0)
        return std::string();
    const bool everywhere = httpHost == "0.0.0.0" || httpHost == "::" || httpHost.empty();
    const std::string name = everywhere ? host : httpHost;
    const bool v6 = name.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + name + "]" : name) + ":" + std::to_string(httpPort) + "/";
}

std::vector<MqttMessage> discoveryMessages(const DiscoverySettings &settings, const tmex::Rom &rom,
                                           const std::string &deviceName, int resolutionBits)
{
    const std::string node = nodeOf(settings.host);
    const std::string chip = kernelName(rom);
    // Changing how this is put together would make Home Assistant see new devices and entities
    // beside the old ones.
    const std::string identity = node + "_" + chip;
    const std::string state = stateTopic(settings.prefix, rom);
    const std::string diagnostics = diagnosticsTopic(settings.prefix, rom);
    const std::string loggerOnline =
        JsonMembers().text("topic", availabilityTopic(settings.prefix)).object();

    JsonMembers device;
    // Every config repeats this whole object; Home Assistant joins the entities into one device by
    // the shared identifier.
    device.json("identifiers", jsonList({identity}))
        .text("name", deviceName)
        .text("model", modelName(rom))
        .text("serial_number", boxChipId(rom));
    if (!settings.pageUrl.empty())
        device.text("configuration_url", settings.pageUrl);
    const std::string origin = JsonMembers()
                                   .text("name", "qvr264-log")
                                   .text("sw_version", cmdline::kProjectVersion)
                                   .object();
    // What the chip's entities say alike, after their own keys. Those read
    // from the state, which comes every cycle, expire when it stops coming.
    auto common = [&](JsonMembers &m, bool expires, const std::string &availability,
                      const char *mode) {
        // Left out for the diagnostics topic, where a counter that stays the same for hours would
        // otherwise expire although nothing is wrong.
        if (expires)
            m.json("expire_after", std::to_string(settings.expireAfter.count()));
        m.json("availability", availability);
        // "all" asks for both availability topics to say online; without it Home Assistant goes by
        // whichever message came last. A list with a single topic needs no mode.
        if (mode)
            m.text("availability_mode", mode);
        m.json("device", device.object()).json("origin", origin);
        return m.object();
    };
    auto topic = [&](const std::string &suffix) {
        return "homeassistant/sensor/" + node + "/" + chip + suffix + "/config";
    };

    std::vector<MqttMessage> configs;
    // The temperature, available while the logger runs and the chip's last reading was good.
    const std::string temperatureAvailable =
        "[" + loggerOnline + ","
        + JsonMembers()
              .text("topic", state)
              .text("value_template", "{{ 'online' if value_json.status == 'ok' else 'offline' }}")
              .object()
        + "]";
    JsonMembers temperature;
    // The name is added as raw JSON because text() would send the word "null" as a name.
    temperature
        .json("name", "null")  // the device's name alone
        .text("unique_id", identity)
        .text("state_topic", state)
        .text("json_attributes_topic", state)
        .text("value_template", "{{ value_json.celsius }}")
        .text("unit_of_measurement", "°C")
        .text("device_class", "temperature")
        .text("state_class", "measurement")
        .json("suggested_display_precision", std::to_string(displayPrecision(resolutionBits)));
    configs.push_back({topic(""), common(temperature, true, temperatureAvailable, "all")});

    // The diagnostics, available while the logger runs: a failing chip is
    // what they show. The counters and the power come only when they change.
    const std::string whileLogging = "[" + loggerOnline + "]";
    // `field` serves twice, as the end of the unique ID and as the member read from the JSON at
    // `from`, so renaming it changes the entity's identity as well as its source.
    auto diagnostic = [&](const char *name, const std::string &field, const std::string &from) {
        JsonMembers m;
        m.text("name", name)
            .text("unique_id", identity + "_" + field)
            .text("state_topic", from)
            .text("value_template", "{{ value_json." + field + " }}")
            .text("entity_category", "diagnostic");
        return m;
    };
    // Home Assistant takes only listed options as the state of an enum sensor, so a new status
    // word in the state has to be added here too.
    JsonMembers status = diagnostic("Status", "status", state);
    status.text("device_class", "enum")
        .json("options", jsonList({"ok", "crc", "missing", "power-on", "fault", "short"}));
    configs.push_back({topic("_status"), common(status, true, whileLogging, nullptr)});
    JsonMembers crc = diagnostic("CRC failures", "crc_failures", diagnostics);
    // With this class a falling count is read as a counter that began anew, so a restart from zero
    // does not count as a negative change.
    crc.text("state_class", "total_increasing");
    configs.push_back({topic("_crc_failures"), common(crc, false, whileLogging, nullptr)});
    JsonMembers power = diagnostic("Power supply", "power", diagnostics);
    power.text("device_class", "enum").json("options", jsonList({"external", "parasite"}));
    configs.push_back({topic("_power"), common(power, false, whileLogging, nullptr)});

    // The alarm, a problem while the temperature is at or outside the chip's
    // thresholds, available as the temperature is. "None" is Home Assistant's
    // word for a state it does not know: a line whose chip was not read has
    // no alarm.
    JsonMembers alarm;
    alarm.text("name", "Alarm")
        .text("unique_id", identity + "_alarm")
        .text("state_topic", state)
        .text("value_template",
              "{{ 'None' if value_json.alarm is none else "
              "('ON' if value_json.alarm else 'OFF') }}")
        .text("json_attributes_topic", state)
        .text("json_attributes_template",
              "{{ {'alarm_low': value_json.alarm_low, "
              "'alarm_high': value_json.alarm_high} | tojson }}")
        .text("device_class", "problem");
    // The topic needs no suffix: the binary_sensor part already keeps it apart from the
    // temperature's config.
    configs.push_back({"homeassistant/binary_sensor/" + node + "/" + chip + "/config",
                       common(alarm, true, temperatureAvailable, "all")});
    return configs;
}

std::string legacyConfigTopic(const std::string &prefix, const tmex::Rom &rom)
{
    // A prefix such as qvr264/pi becomes the single level qvr264_pi, as its slash is replaced as
    // well.
    return "homeassistant/sensor/" + topicLevel(prefix) + "/" + kernelName(rom) + "/config";
}

std::string diagnosticsTopic(const std::string &prefix, const tmex::Rom &rom)
{
    return prefix + "/" + kernelName(rom) + "/diagnostics";
}

MqttMessage diagnosticsMessage(const std::string &prefix, const tmex::Rom &rom,
                               uint64_t crcFailures, uint64_t crcRetries, PowerSupply power)
{
    const char *p = powerText(power);
    // crc_failures and power are the members that the diagnostic templates read. An unknown supply
    // is sent as null without quotes, which the template renders as None rather than as a word
    // outside the options.
    return MqttMessage{diagnosticsTopic(prefix, rom),
                       JsonMembers()
                           .json("crc_failures", std::to_string(crcFailures))
                           .json("crc_retries", std::to_string(crcRetries))
                           .json("power", p ? jsonString(p) : "null")
                           .object()};
}

}  // namespace qvr264log
