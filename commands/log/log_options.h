// qvr264-log's command line.
#ifndef COMMANDS_LOG_LOG_OPTIONS_H
#define COMMANDS_LOG_LOG_OPTIONS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/log/output/line_format.h"
#include "commands/shared/chip_names_file/names_file.h"
#include "tmexdriver/link/link.h"

namespace qvr264log {

struct MqttOptions {
    std::string host;         // empty: no MQTT
    std::optional<int> port;  // none: 1883, or 8883 with a CA file
    std::string authFile;
    std::string caFile;
    std::string topicPrefix;  // empty: qvr264/<host name>
    bool haDiscovery = false;
    size_t queueBound = 10000;
};

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: no web server
};

struct HistoryOptions {
    bool keep = true;
    std::string path;           // empty: history.sqlite in the logger's state folder
    uint64_t largestMB = 1024;  // the file's bound
};

struct LogOptions {
    std::optional<int16_t> adapterType;  // unset: the program's settings, else 99
    std::optional<int16_t> portNum;
    std::vector<tmex::Rom> ids;                 // empty: every thermometer a search finds
    std::optional<chipnames::ChipNames> names;  // --names: the lines get a name field
    std::chrono::milliseconds interval{10000};
    long count = 0;  // cycles; 0 until stopped
    bool once = false;
    LineFormat format = LineFormat::Csv;
    bool fahrenheit = false;
    std::string output;  // empty: standard output
    std::chrono::seconds rescan{60};
    MqttOptions mqtt;
    HttpOptions http;
    HistoryOptions history;
};

// Parses argv[1..] (--help and --version are answered before it); false
// with `whyNot` (one sentence naming the option) when an option is unknown,
// lacks its value or has a bad one.
bool parseLogOptions(int argc, char **argv, LogOptions &options, std::string &whyNot);

// "HOST[:PORT]"; false for an empty host or a port that is no number in
// 1..65535. `port` is left empty when the text names none.
bool parseBrokerAddress(const std::string &text, std::string &host, std::optional<int> &port);

// "PORT" (on 127.0.0.1), "ADDRESS:PORT" or "[IPv6 ADDRESS]:PORT"; false
// without a port in 1..65535.
bool parseHttpAddress(const std::string &text, std::string &host, int &port);

extern const char kLogUsage[];

}  // namespace qvr264log

#endif
