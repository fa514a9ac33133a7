#include "tools/log/log_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/log/chip_names.h"

namespace qvr264log {

const char kLogUsage[] =
    "usage: qvr264-log [options]\n"
    "Reads every thermometer on a 1-Wire network in cycles and writes one line per chip.\n"
    "\n"
    "  --adapter-type N    adapter type (default: the program's settings file, else 99)\n"
    "  --port N            port number (default: the program's settings file, else 99)\n"
    "  --ids ID,ID,...     read these chips only (chip IDs as the program's box takes them)\n"
    "  --interval SECONDS  time from one cycle's start to the next (default 10)\n"
    "  --count N           stop after N cycles (default 0: until SIGINT or SIGTERM)\n"
    "  --once              one cycle; exit status 1 when any chip failed\n"
    "  --format F          csv, tsv or jsonl (default csv)\n"
    "  --fahrenheit        temperatures in degrees Fahrenheit\n"
    "  --output FILE       append the lines to FILE (default: standard output)\n"
    "  --rescan SECONDS    search the network again this often (default 60; 0 every cycle)\n"
    "\n"
    "  --mqtt HOST[:PORT]  publish each reading to this MQTT broker (port 1883, 8883 with TLS)\n"
    "  --mqtt-auth FILE    user name on the first line, password on the second\n"
    "  --mqtt-ca FILE      use TLS, trusting the certificate authorities in FILE\n"
    "  --topic PREFIX      topics PREFIX/<chip>/state (default qvr264/<host name>)\n"
    "  --ha-discovery      publish Home Assistant discovery configs for every chip\n"
    "  --queue N           readings kept while the broker is away (default 10000)\n"
    "\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 done, 1 --once with a chip that failed, 2 a bad option or a start that failed.\n";

namespace {

bool wholeNumber(const std::string &text, long low, long high, long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end || errno || v < low || v > high)
        return false;
    value = v;
    return true;
}

bool seconds(const std::string &text, double low, double high, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

}  // namespace

bool parseBrokerAddress(const std::string &text, std::string &host, std::optional<int> &port)
{
    // "[v6 address]:port", "v6 address" (two colons or more), "host:port", "host".
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':'))
            return false;
        host = text.substr(1, close - 1);
        hasPort = close + 1 < text.size();
        if (hasPort)
            portText = text.substr(close + 2);
    } else {
        const size_t colon = text.find(':');
        hasPort = colon != std::string::npos && text.find(':', colon + 1) == std::string::npos;
        host = hasPort ? text.substr(0, colon) : text;
        if (hasPort)
            portText = text.substr(colon + 1);
    }
    port.reset();
    long p = 0;
    if (hasPort) {
        if (!wholeNumber(portText, 1, 65535, p))
            return false;
        port = int(p);
    }
    return !host.empty();
}

bool parseLogOptions(int argc, char **argv, LogOptions &o, std::string &whyNot)
{
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto flag = [&](bool &target) {
            if (hasValue) {
                whyNot = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        auto next = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                whyNot = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto bad = [&](const char *what) {
            whyNot = name + " " + value + ": " + what;
            return false;
        };
        long n = 0;
        double s = 0;
        if (name == "--once") {
            if (!flag(o.once)) return false;
        } else if (name == "--fahrenheit") {
            if (!flag(o.fahrenheit)) return false;
        } else if (name == "--ha-discovery") {
            if (!flag(o.mqtt.haDiscovery)) return false;
        } else if (name == "--adapter-type" || name == "--port") {
            if (!next()) return false;
            if (!wholeNumber(value, -32768, 32767, n))
                return bad("is no whole number from -32768 to 32767");
            (name == "--port" ? o.portNum : o.adapterType) = int16_t(n);
        } else if (name == "--ids") {
            if (!next()) return false;
            std::string why;
            if (!parseChipIdList(value, o.ids, why)) {
                whyNot = "--ids: " + why;
                return false;
            }
        } else if (name == "--interval") {
            if (!next()) return false;
            if (!seconds(value, 0.1, 86400.0 * 366, s))
                return bad("is no number of seconds from 0.1 up");
            o.interval = std::chrono::milliseconds(std::llround(s * 1000));
        } else if (name == "--rescan") {
            if (!next()) return false;
            if (!wholeNumber(value, 0, 86400L * 366, n))
                return bad("is no whole number of seconds");
            o.rescan = std::chrono::seconds(n);
        } else if (name == "--count") {
            if (!next()) return false;
            if (!wholeNumber(value, 0, 2147483647L, n))
                return bad("is no whole number from 0 up");
            o.count = n;
        } else if (name == "--queue") {
            if (!next()) return false;
            if (!wholeNumber(value, 1, 10000000L, n))
                return bad("is no whole number from 1 to 10000000");
            o.mqtt.queueBound = size_t(n);
        } else if (name == "--format") {
            if (!next()) return false;
            if (!lineFormatFromName(value, o.format))
                return bad("is no format: csv, tsv or jsonl");
        } else if (name == "--output" || name == "--mqtt-auth" || name == "--mqtt-ca"
                   || name == "--topic") {
            if (!next()) return false;
            if (value.empty())
                return bad("is empty");
            if (name == "--topic"
                && (value.find_first_of("#+") != std::string::npos || value.back() == '/'))
                return bad("holds a wildcard (# or +) or ends in /");
            (name == "--output"      ? o.output
             : name == "--mqtt-auth" ? o.mqtt.authFile
             : name == "--mqtt-ca"   ? o.mqtt.caFile
                                     : o.mqtt.topicPrefix) = value;
        } else if (name == "--mqtt") {
            if (!next()) return false;
            if (!parseBrokerAddress(value, o.mqtt.host, o.mqtt.port))
                return bad("is no broker address: HOST or HOST:PORT, port 1 to 65535");
        } else {
            whyNot = "unknown option " + std::string(argv[i]);
            return false;
        }
    }
    if (o.once && o.count > 1) {
        whyNot = "--once and --count " + std::to_string(o.count) + " contradict each other";
        return false;
    }
    const bool mqttOnly = !o.mqtt.authFile.empty() || !o.mqtt.caFile.empty()
                          || !o.mqtt.topicPrefix.empty() || o.mqtt.haDiscovery;
    if (mqttOnly && o.mqtt.host.empty()) {
        whyNot = "--mqtt-auth, --mqtt-ca, --topic and --ha-discovery need --mqtt HOST";
        return false;
    }
    return true;
}

}  // namespace qvr264log
