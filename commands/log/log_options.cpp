/*
 * Turns the command line into LogOptions, or into one sentence on what is wrong with it.
 * parseLogOptions() goes through the arguments from left to right, looks each name up in kOptions
 * and calls that row's function, which checks the value and stores it. The first refusal ends the
 * walk with the sentence in whyNot. Once all are read, checkCombinations() judges them together,
 * so the order of the options does not matter to it. Values stored before a failure stay, so the
 * options are of use only when the result is true.
 */
#include "commands/log/log_options.h"

#include <cmath>
#include <cstdlib>

#include "cmdline/command_line.h"
#include "commands/log/cycle/chip_ids.h"
#include "commands/log/mqtt/mqtt_topics.h"

namespace qvr264log {

// Nothing ties this text to the table of options: an option, range or default changed in the code
// must be changed here by hand.
const char kLogUsage[] =
    "usage: qvr264-log [options]\n"
    "Reads every thermometer on a 1-Wire network in cycles and writes one line per chip.\n"
    "\n"
    "  --adapter-type N    adapter type (default: the program's settings file, else 99)\n"
    "  --port N            port number (default: the program's settings file, else 99)\n"
    "  --ids ID,ID,...     read these chips only; an ID as the program's box writes it\n"
    "                      (8300.0007.5A3C.2128), or the kernel's (28-0000075a3c21), OWFS's\n"
    "                      (28.213C5A070000) or digitemp's (28213C5A07000083) name for it\n"
    "  --names FILE        the chips' names for the lines and Home Assistant: one chip a\n"
    "                      line, its ID (any form above) then its name; # starts a comment\n"
    "  --interval SECONDS  time from one cycle's start to the next (default 10); at\n"
    "                      least the slowest chip's conversion (0.094 s at 9 bits to\n"
    "                      0.75 s at 12)\n"
    "  --count N           stop after N cycles (default 0: until SIGINT or SIGTERM)\n"
    "  --once              one cycle; exit status 1 when any chip failed\n"
    "  --format F          csv, tsv or jsonl (default csv)\n"
    "  --fahrenheit        degrees Fahrenheit in the lines (MQTT keeps Celsius)\n"
    "  --output FILE       append the lines to FILE (default: standard output);\n"
    "                      SIGHUP opens it again, as after a log rotation\n"
    "  --rescan SECONDS    search the network again this often (default 60; 0 every cycle)\n"
    "\n"
    "  --mqtt HOST[:PORT]  publish each reading to this MQTT broker (port 1883, 8883 with TLS)\n"
    "  --mqtt-auth FILE    user name on the first line, password on the second; only\n"
    "                      its owner may have rights to it (chmod 600)\n"
    "  --mqtt-ca FILE      use TLS, trusting the certificate authorities in FILE\n"
    "  --topic PREFIX      topics PREFIX/<chip>/state (default qvr264/<host name>)\n"
    "  --ha-discovery      publish Home Assistant discovery configs for every chip\n"
    "  --queue N           readings kept while the broker is away (default 10000)\n"
    "\n"
    "  --http [ADDR:]PORT  serve /metrics (Prometheus), a live page at / and /readings.json\n"
    "                      on this port (address 127.0.0.1 unless given; 0.0.0.0 for all)\n"
    "\n"
    "  --history FILE      keep every good reading in this SQLite file (default:\n"
    "                      history.sqlite in $STATE_DIRECTORY, else $XDG_STATE_HOME/qvr264/,\n"
    "                      else ~/.local/state/qvr264/): a week at full rate, minute means\n"
    "                      for a year, hourly means beyond; the page and /readings.json\n"
    "                      show it\n"
    "  --history-max MB    the history file's size at most (default 1024); past it the\n"
    "                      oldest day goes\n"
    "  --no-history        keep no history on disk (the page shows the last 24 h in memory)\n"
    "\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 done, 1 --once with a chip that failed, or --once or --count\n"
    "with readings not published, 2 a bad option or a start that failed.\n";

namespace {

// On failure value_or() puts the old value back, so the caller's number is unchanged.
bool wholeNumber(const std::string &text, long low, long high, long &value)
{
    const std::optional<long> number = cmdline::wholeNumber(text, low, high);
    value = number.value_or(value);
    return number.has_value();
}

// The longest --interval and --rescan: a year, leap day included.
constexpr double kLongestWait = 86400.0 * 366;

// Both bounds are allowed, and value changes only on success.
bool seconds(const std::string &text, double low, double high, double &value)
{
    // strtod would take an empty text for 0 and leave nothing over, so the check below would not
    // catch it.
    if (text.empty())
        return false;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Anything left over refuses the text, as the "s" of "10s" does; "1e3" is read whole, as 1000.
    // isfinite is needed for "nan", which is neither below low nor above high.
    if (*end || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

}  // namespace

// "[::1]:8883" gives ::1 and 8883, "::1" the host alone, "broker:1884" both parts. A missing port
// leaves the optional empty, for the caller to judge. The host may already be overwritten when
// this returns false.
bool parseBrokerAddress(const std::string &text, std::string &host, std::optional<int> &port)
{
    // "[v6 address]:port", "v6 address" (two colons or more), "host:port", "host".
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // Only the end of the text or a colon may follow the bracket: "[::1]x" is refused.
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':'))
            return false;
        host = text.substr(1, close - 1);
        hasPort = close + 1 < text.size();
        if (hasPort)
            portText = text.substr(close + 2);
    } else {
        const size_t colon = text.find(':');
        // Exactly one colon sets off a port. With two or more the whole text is an IPv6 address,
        // so one with a port needs the brackets.
        hasPort = colon != std::string::npos && text.find(':', colon + 1) == std::string::npos;
        host = hasPort ? text.substr(0, colon) : text;
        if (hasPort)
            portText = text.substr(colon + 1);
    }
    // Clears what an earlier --mqtt may have set: after "a:1884", a plain "b" must not inherit
    // 1884.
    port.reset();
    long p = 0;
    if (hasPort) {
        if (!wholeNumber(portText, 1, 65535, p))
            return false;
        port = int(p);
    }
    // Refuses texts such as ":1883" and "[]:1883", which name no host.
    return !host.empty();
}

// Unlike a broker's address, this one must have a port: "::1" alone is refused and "[::1]:9100" is
// taken. The outputs are written only on success.
bool parseHttpAddress(const std::string &text, std::string &h, int &port)
{
    long p = 0;
    // Tried first, because parseBrokerAddress() would take "9100" for a host without a port. A
    // number out of range, such as 70000, falls through to it and is refused for just that reason.
    if (wholeNumber(text, 1, 65535, p)) {
        h = "127.0.0.1";
        port = int(p);
        return true;
    }
    std::string host;
    std::optional<int> given;
    if (!parseBrokerAddress(text, host, given) || !given)
        return false;
    h = host;
    port = *given;
    return true;
}

namespace {

// An option's value as given, and where to say what is wrong with it.
struct Given {
    // References into parseLogOptions()'s loop, good only during the call to apply.
    const std::string &name;
    const std::string &value;
    std::string &whyNot;

    // Returns false so that a row's function can refuse in one statement. "--count x" gives
    // "--count x: is no whole number from 0 up", so each text must read on after the value.
    bool refuse(const char *what) const
    {
        whyNot = name + " " + value + ": " + what;
        return false;
    }
};

// One option the logger takes: its name, whether a value follows it
// ("--name VALUE" or "--name=VALUE"), and what it does with that value.
struct OptionRow {
    const char *name;
    bool takesValue;
    // A plain function pointer, so a lambda in the table can capture nothing. It returns false
    // only with whyNot filled, since the caller adds no message of its own.
    bool (*apply)(const Given &given, LogOptions &o);
};

// The bounds are those of int16_t, so the cast loses nothing.
bool shortNumber(const Given &g, std::optional<int16_t> &target)
{
    long n = 0;
    if (!wholeNumber(g.value, -32768, 32767, n))
        return g.refuse("is no whole number from -32768 to 32767");
    target = int16_t(n);
    return true;
}

// An empty value can come from "--output=" or an empty argument. It must be refused, because
// checkCombinations() takes an empty text to mean that the option was not given.
bool nonEmptyText(const Given &g, std::string &target)
{
    if (g.value.empty())
        return g.refuse("is empty");
    target = g.value;
    return true;
}

bool applyIds(const Given &g, LogOptions &o)
{
    std::string why;
    // The parser's own sentence is passed on without the whole list, which may be long.
    if (!parseChipIdList(g.value, o.ids, why)) {
        g.whyNot = g.name + ": " + why;
        return false;
    }
    return true;
}

// The file is read while the options are parsed, so a bad one stops the logger before it starts.
// The names go into a local first, and o.names changes only once the whole file has been read.
bool applyNames(const Given &g, LogOptions &o)
{
    std::string why;
    chipnames::ChipNames names;
    if (!chipnames::readNamesFile(g.value, names, why)) {
        g.whyNot = g.name + ": " + why;
        return false;
    }
    o.names = std::move(names);
    return true;
}

bool applyInterval(const Given &g, LogOptions &o)
{
    double s = 0;
    if (!seconds(g.value, 0.1, kLongestWait, s))
        return g.refuse("is no number of seconds from 0.1 to 31622400 (366 days)");
    // Rounds to the nearest millisecond where a cast would cut: 2.0006 s becomes 2001 ms. The
    // lowest value, 0.1 s, is 100 ms, so the interval is never zero.
    o.interval = std::chrono::milliseconds(std::llround(s * 1000));
    return true;
}

bool applyRescan(const Given &g, LogOptions &o)
{
    long n = 0;
    if (!wholeNumber(g.value, 0, long(kLongestWait), n))
        return g.refuse("is no whole number of seconds from 0 to 31622400 (366 days)");
    o.rescan = std::chrono::seconds(n);
    return true;
}

bool applyCount(const Given &g, LogOptions &o)
{
    long n = 0;
    // The upper bound is the largest 32-bit signed number, which fits a long on every platform.
    if (!wholeNumber(g.value, 0, 2147483647L, n))
        return g.refuse("is no whole number from 0 up");
    o.count = n;
    return true;
}

bool applyFormat(const Given &g, LogOptions &o)
{
    if (!lineFormatFromName(g.value, o.format))
        return g.refuse("is no format: csv, tsv or jsonl");
    return true;
}

bool applyBroker(const Given &g, LogOptions &o)
{
    // Stores straight into the options. The port stays empty when none is given, which keeps "no
    // port" apart from an explicit 1883.
    if (!parseBrokerAddress(g.value, o.mqtt.host, o.mqtt.port))
        return g.refuse("is no broker address: HOST or HOST:PORT, port 1 to 65535");
    return true;
}

bool applyTopic(const Given &g, LogOptions &o)
{
    // Not repeated: it may be 70,000 bytes long or hold control bytes.
    const std::string fault = topicPrefixFault(g.value);
    if (!fault.empty()) {
        g.whyNot = g.name + ": the prefix " + fault;
        return false;
    }
    o.mqtt.topicPrefix = g.value;
    return true;
}

bool applyQueue(const Given &g, LogOptions &o)
{
    long n = 0;
    // Starts at 1, as a queue of 0 could hold no reading.
    if (!wholeNumber(g.value, 1, 10000000L, n))
        return g.refuse("is no whole number from 1 to 10000000");
    o.mqtt.queueBound = size_t(n);
    return true;
}

bool applyHttp(const Given &g, LogOptions &o)
{
    if (!parseHttpAddress(g.value, o.http.host, o.http.port))
        return g.refuse("is no address to serve on: PORT or ADDRESS:PORT, port 1 to 65535");
    return true;
}

bool applyHistoryMax(const Given &g, LogOptions &o)
{
    long n = 0;
    // 1024 * 1024 megabytes, which is one terabyte.
    if (!wholeNumber(g.value, 1, 1024L * 1024, n))
        return g.refuse("is no whole number of megabytes from 1 to 1048576");
    o.history.largestMB = uint64_t(n);
    return true;
}

using G = const Given &;
using O = LogOptions &;

// A new option needs a row here and its lines in the usage text; the parser itself stays as it is.
// Flags assign and return in one expression, so the value assigned is also the result.
// --no-history stores false and therefore negates it, or the parser would take it for a refusal.
const OptionRow kOptions[] = {
    // What is read, and how often.
    {"--adapter-type", true, [](G g, O o) { return shortNumber(g, o.adapterType); }},
    {"--port", true, [](G g, O o) { return shortNumber(g, o.portNum); }},
    {"--ids", true, applyIds},
    {"--names", true, applyNames},
    {"--interval", true, applyInterval},
    {"--rescan", true, applyRescan},
    {"--count", true, applyCount},
    {"--once", false, [](G, O o) { return o.once = true; }},
    // The lines.
    {"--format", true, applyFormat},
    {"--fahrenheit", false, [](G, O o) { return o.fahrenheit = true; }},
    {"--output", true, [](G g, O o) { return nonEmptyText(g, o.output); }},
    // The broker.
    {"--mqtt", true, applyBroker},
    {"--mqtt-auth", true, [](G g, O o) { return nonEmptyText(g, o.mqtt.authFile); }},
    {"--mqtt-ca", true, [](G g, O o) { return nonEmptyText(g, o.mqtt.caFile); }},
    {"--topic", true, applyTopic},
    {"--ha-discovery", false, [](G, O o) { return o.mqtt.haDiscovery = true; }},
    {"--queue", true, applyQueue},
    // The web server.
    {"--http", true, applyHttp},
    // The history on disk.
    {"--history", true, [](G g, O o) { return nonEmptyText(g, o.history.path); }},
    {"--history-max", true, applyHistoryMax},
    {"--no-history", false, [](G, O o) { return !(o.history.keep = false); }},
};

// Names must match in full; a shortened one is unknown. The row belongs to a static table, so the
// pointer stays good.
const OptionRow *findOption(const std::string &name)
{
    for (const OptionRow &row : kOptions)
        if (name == row.name)
            return &row;
    return nullptr;
}

// "--name=value" is split at its first "="; true when it was.
bool splitInlineValue(std::string &name, std::string &value)
{
    // "--topic=a=b" gives the name --topic and the value "a=b". Text without the two leading
    // dashes is left whole, and then matches no option.
    const size_t eq = name.find('=');
    if (name.rfind("--", 0) != 0 || eq == std::string::npos)
        return false;
    // Copied before the name is cut, as the value is still part of it.
    value = name.substr(eq + 1);
    name.resize(eq);
    return true;
}

// What the options say together, once each has been read.
bool checkCombinations(const LogOptions &o, std::string &whyNot)
{
    // --once with --count 1 asks for the same thing, and 0 is the default, so neither is refused.
    if (o.once && o.count > 1) {
        whyNot = "--once and --count " + std::to_string(o.count) + " contradict each other";
        return false;
    }
    // --queue is not among these: without --mqtt it is accepted and not mentioned.
    const bool mqttOnly = !o.mqtt.authFile.empty() || !o.mqtt.caFile.empty()
                          || !o.mqtt.topicPrefix.empty() || o.mqtt.haDiscovery;
    if (mqttOnly && o.mqtt.host.empty()) {
        whyNot = "--mqtt-auth, --mqtt-ca, --topic and --ha-discovery need --mqtt HOST";
        return false;
    }
    // Compared here rather than in the table, so the two are caught whichever comes first.
    // --history-max beside --no-history is let through.
    if (!o.history.keep && !o.history.path.empty()) {
        whyNot = "--history and --no-history contradict each other";
        return false;
    }
    return true;
}

}  // namespace

// Starts at 1 to pass over the program's name. An option given again goes through its function
// again, so a plain value is replaced by the later one.
bool parseLogOptions(int argc, char **argv, LogOptions &o, std::string &whyNot)
{
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        const bool inlineValue = splitInlineValue(name, value);
        const OptionRow *row = findOption(name);
        if (!row) {
            whyNot = "unknown option " + std::string(argv[i]);
            return false;
        }
        // Tests whether an "=" was there, not whether a value followed it, so "--once=" is refused
        // like "--once=1".
        if (!row->takesValue && inlineValue) {
            whyNot = name + " takes no value";
            return false;
        }
        if (row->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                whyNot = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so "--port -1" works, and
            // "--output --once" names a file "--once". Moving i on keeps the loop from reading the
            // value as an option.
            value = argv[++i];
        }
        if (!row->apply(Given{name, value, whyNot}, o))
            return false;
    }
    return checkCombinations(o, whyNot);
}

}  // namespace qvr264log
