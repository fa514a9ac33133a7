// qvr264-log-bench: seconds per logging cycle against the number of chips
// (1, 10, 100), on the simulated network and on the emulated DS2480B at
// 9600 baud with the line's real timing, beside a whole qvr264-scan of the
// same network (search, one conversion, every read) and digitemp_DS9097U -a
// reading the same emulated chips. Each figure is set against a bound: one
// conversion time plus the line time of the search and the reads. Then the
// cycle with the chips at each resolution, 9 to 12 bits, for 1 and 30 chips,
// beside digitemp and OWFS (owserver and owread) on the same emulator.
// Prints figures; it is not a test.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/command_line.h"
#include "commands/log/cycle/reading_cycle.h"
#include "commands/scan/scan_network.h"
#include "emulators/ds2480b/pty_emulator.h"
#include "emulators/network_options/network_options.h"
#include "tests/support/free_port.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_settings.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/sim/sim_link.h"
#include "tmexdriver/transport/port_paths.h"

using namespace qvr264log;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int16_t kSimPort = 50;
constexpr int16_t kSerialPort = 51;
constexpr double kConversionMs = 750.0;  // 12 bits, the chips' default
constexpr double kByteMs = 10.0 / 9600 * 1000;
constexpr double kResetMs = 0.96;  // 480 us low, 480 us for the presence pulse
constexpr double kSlotMs = 0.065;

// The line's work in one cycle of `chips`: the power check (reset, Skip
// ROM, $B4, eight slots), the conversion (reset, Skip ROM, $44), then per
// chip a reset, Match ROM with the 64 ROM bits, $BE and 72 read slots.
struct LineWork {
    long resets;
    long slots;
};
LineWork cycleWork(int chips)
{
    return {2 + chips, 24 + 16 + long(chips) * (8 + 64 + 8 + 72)};
}

// A whole scan: the set-up's reset, the search (per chip a reset, Search ROM
// and 64 steps of three slots), then the logger's cycle.
LineWork scanWork(int chips)
{
    const LineWork cycle = cycleWork(chips);
    return {1 + chips + cycle.resets, long(chips) * (8 + 64 * 3) + cycle.slots};
}

// Seconds for one whole scan of the port, the listing thrown away; negative
// when it did not read every chip.
double scanSeconds(int16_t adapterType, int16_t port)
{
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (!sink)
        return -1;
    const auto t0 = Clock::now();
    const int status = scanNetwork(adapterType, port, "the bench's port", sink, stderr);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fclose(sink);
    return status == kScanChipsFound ? s : -1;
}

double medianScanSeconds(int16_t adapterType, int16_t port, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(scanSeconds(adapterType, port));
    std::sort(times.begin(), times.end());
    return times.front() < 0 ? -1 : times[times.size() / 2];
}

std::vector<tmex::Rom> roms(int count)
{
    std::vector<tmex::Rom> out;
    for (int n = 0; n < count; ++n) {
        tmex::Rom rom{0x28, uint8_t(n), uint8_t(n >> 8), 0x5A, 0x07, 0, 0, 0};
        rom[7] = tmex::crc8(rom.data(), 7);
        out.push_back(rom);
    }
    return out;
}

std::shared_ptr<tmex::sim::Network> network(int chips)
{
    auto net = std::make_shared<tmex::sim::Network>();
    for (const tmex::Rom &rom : roms(chips))
        net->add(std::make_shared<tmex::sim::Thermometer>(
            rom, tmex::sim::Thermometer::Power::External, 20.0 + rom[1] * 0.0625));
    return net;
}

struct Measured {
    double seconds = 0;  // median per cycle
    int badLines = 0;
};

// `cycles` cycles after a first one (which searches and learns the
// resolutions), each timed.
Measured measureCycles(int16_t adapterType, int16_t port, int cycles)
{
    DriverSession session(adapterType, port);
    CycleHooks hooks;
    Measured m;
    hooks.line = [&](const Reading &r) {
        if (r.status != ReadingStatus::Ok)
            ++m.badLines;
    };
    hooks.note = [](const std::string &) {};
    hooks.wait = [](std::chrono::microseconds d) {
        std::this_thread::sleep_for(d);
        return true;
    };
    ReadingCycle cycle(session, {}, std::chrono::seconds(86400), hooks);
    cycle.run();
    m.badLines = 0;
    std::vector<double> times;
    for (int i = 0; i < cycles; ++i) {
        const auto t0 = Clock::now();
        cycle.run();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    m.seconds = times[times.size() / 2];
    return m;
}

// Runs a command to its end; its standard output, or false.
bool runCommand(const std::vector<std::string> &args, std::string &out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    out.clear();
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool haveDigitemp()
{
    std::string out;
    return runCommand({"sh", "-c", "command -v digitemp_DS9097U"}, out) && !out.empty();
}

// digitemp -a over the emulator: seconds per run, or a negative value when
// it failed or did not read every chip.
double digitempSeconds(const std::string &device, int chips, const std::string &rcFile)
{
    std::string out;
    if (!runCommand({"digitemp_DS9097U", "-q", "-s", device, "-i", "-c", rcFile}, out))
        return -1;
    const auto t0 = Clock::now();
    if (!runCommand({"digitemp_DS9097U", "-q", "-c", rcFile, "-a", "-o", "%R %.4C"}, out))
        return -1;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return long(std::count(out.begin(), out.end(), '\n')) >= chips ? s : -1;
}

// The emulated DS2480B with `chips` thermometers, the line's real timing,
// reached as the serial port kSerialPort; null, said, when it cannot start.
std::unique_ptr<ds2480b_emulator::PtyEmulator> emulatedAdapter(int chips)
{
    ds2480b_emulator::PtyEmulator::Options options;
    options.realTiming = true;
    auto emulator = std::make_unique<ds2480b_emulator::PtyEmulator>(network(chips), options);
    std::string why;
    if (!emulator->start(why)) {
        std::fprintf(stderr, "qvr264-log-bench: %s\n", why.c_str());
        return nullptr;
    }
    tmex::transport::setPortDevicePath(kSerialPort, emulator->path());
    return emulator;
}

// --- The cycle at each resolution, beside digitemp and OWFS ------------

bool haveCommand(const char *name)
{
    std::string out;
    return runCommand({"sh", "-c", std::string("command -v ") + name}, out) && !out.empty();
}

// Every chip set to `bits` by Write Scratchpad, as qvr264-chip --resolution does.
bool setResolution(int16_t port, int chips, int bits)
{
    tmex::client::Session s(port, kPortTypeDs2480b);
    if (!s.started() || s.setup() != kSetupOk)
        return false;
    for (const tmex::Rom &rom : roms(chips)) {
        std::string why;
        if (!tmex::client::writeScratchpadOf(s, rom, *tmex::ds18x20::findFamily(rom[0]),
                                             {bits, 10, 30}, why)) {
            std::fprintf(stderr, "qvr264-log-bench: setting %d bits: %s\n", bits, why.c_str());
            return false;
        }
    }
    return true;
}

// "28.213C5A070000": the chip as OWFS names it.
std::string owfsName(const tmex::Rom &rom)
{
    char text[20];
    std::snprintf(text, sizeof text, "%02X.%02X%02X%02X%02X%02X%02X", rom[0], rom[1], rom[2],
                  rom[3], rom[4], rom[5], rom[6]);
    return text;
}

// owserver on the emulator's terminal, found ready when it lists every chip.
class Owserver {
public:
    bool start(const std::string &device, int chips)
    {
        address_ = "127.0.0.1:" + std::to_string(freeLoopbackPort());
        // A loaded pseudo-terminal can lose owserver's first byte, and it then
        // gives up on the adapter: it is started again, a few times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            pid_ = fork();
            if (pid_ == 0) {
                const int null = open("/dev/null", O_WRONLY);
                if (null >= 0)
                    dup2(null, STDERR_FILENO);
                execlp("owserver", "owserver", "--foreground", "-d", device.c_str(), "-p",
                       address_.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 75; ++i) {
                std::string listing;
                runCommand({"owdir", "-s", address_, "/uncached"}, listing);
                if (long(std::count(listing.begin(), listing.end(), '\n')) >= chips
                    && listing.find(owfsName(roms(chips).back())) != std::string::npos)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            stop();
        }
        std::fprintf(stderr, "qvr264-log-bench: owserver on %s found no chip\n", device.c_str());
        return false;
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    ~Owserver() { stop(); }
    const std::string &address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// owread of every chip's temperatureN, uncached: seconds, or negative when
// a chip gave no temperature.
double owreadSeconds(const Owserver &server, int chips, int bits)
{
    std::vector<std::string> args{"owread", "-s", server.address()};
    for (const tmex::Rom &rom : roms(chips))
        args.push_back("/uncached/" + owfsName(rom) + "/temperature" + std::to_string(bits));
    std::string out;
    const auto t0 = Clock::now();
    const bool ok = runCommand(args, out);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // owread writes the values one after another, each padded to 12 places.
    long values = 0;
    for (const char *p = out.c_str(); *p;) {
        char *end = nullptr;
        std::strtod(p, &end);
        if (end == p)
            break;
        ++values;
        p = end;
    }
    if (!ok || values < chips) {
        std::fprintf(stderr, "qvr264-log-bench: owread at %d bits gave: %s\n", bits, out.c_str());
        return -1;
    }
    return s;
}

void printResolutionRow(int chips, int bits, double ours, double digitemp, double owfs)
{
    auto cell = [](double s) {
        char text[24];
        if (s < 0)
            std::snprintf(text, sizeof text, "%10s", s == -2 ? "-" : "failed");
        else
            std::snprintf(text, sizeof text, "%10.3f", s);
        return std::string(text);
    };
    const double conversion = 93.75 * (1 << (bits - 9)) / 1000;
    std::printf("%5d %4d %10.3f %s %s %s\n", chips, bits, conversion, cell(ours).c_str(),
                cell(digitemp).c_str(), cell(owfs).c_str());
}

// Seconds per logging cycle on the emulated DS2480B (real timing) with the
// chips at 9, 10, 11 and 12 bits; digitemp_DS9097U -a and owread of every
// chip's /uncached/temperatureN on the same emulator.
int resolutionTable(int largest)
{
    const bool digitemp = haveCommand("digitemp_DS9097U");
    const bool owfs = haveCommand("owserver") && haveCommand("owread") && haveCommand("owdir");
    std::printf(
        "\nSeconds to read every chip once at each resolution, on the emulated DS2480B at\n"
        "9600 baud with the line's real timing: the logger's cycle (median of 3 after\n"
        "the first), digitemp_DS9097U -a (one conversion per chip), and owread of every\n"
        "chip's /uncached/28.xxxx/temperatureN from owserver (one conversion per chip).\n"
        "conv s: the datasheet's conversion time at that resolution.\n\n");
    std::printf("%5s %4s %10s %10s %10s %10s\n", "chips", "bits", "conv s", "qvr264-log",
                "digitemp", "OWFS");
    for (int chips : {1, 30}) {
        if (chips > largest)
            break;
        const std::unique_ptr<ds2480b_emulator::PtyEmulator> adapter = emulatedAdapter(chips);
        if (!adapter)
            return 1;
        ds2480b_emulator::PtyEmulator &emulator = *adapter;
        char rc[] = "/tmp/qvr264-log-bench-XXXXXX";
        const int fd = mkstemp(rc);
        if (fd >= 0)
            close(fd);
        double ours[13] = {}, theirs[13] = {};
        for (int bits = 9; bits <= 12; ++bits) {
            ours[bits] = theirs[bits] = -1;
            if (!setResolution(kSerialPort, chips, bits))
                continue;
            const Measured m = measureCycles(kPortTypeDs2480b, kSerialPort, 3);
            ours[bits] = m.badLines ? -1 : m.seconds;
            theirs[bits] = -2;
            if (digitemp) {
                theirs[bits] = digitempSeconds(emulator.path(), chips, rc);
                // It now and then loses the adapter as the port changes hands.
                if (theirs[bits] < 0)
                    theirs[bits] = digitempSeconds(emulator.path(), chips, rc);
            }
        }
        unlink(rc);
        tmex::transport::setPortDevicePath(kSerialPort, "");
        double owread[13] = {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
        if (owfs) {
            Owserver server;
            const bool up = server.start(emulator.path(), chips);
            for (int bits = 9; bits <= 12; ++bits)
                owread[bits] = up ? owreadSeconds(server, chips, bits) : -1;
        }
        for (int bits = 9; bits <= 12; ++bits)
            printResolutionRow(chips, bits, ours[bits], theirs[bits], owread[bits]);
        emulator.stop();
        std::fflush(stdout);
    }
    if (!digitemp || !owfs)
        std::printf("\n(\"-\": not installed; Debian packages digitemp, owserver and ow-shell)\n");
    return 0;
}

void printRow(const char *where, int chips, double seconds, double boundSeconds, int bad)
{
    if (seconds < 0) {
        std::printf("%-26s %5d %12s %10.3f %8s\n", where, chips, "failed", boundSeconds, "");
        return;
    }
    std::printf("%-26s %5d %12.3f %10.3f %8.2f%s\n", where, chips, seconds, boundSeconds,
                seconds / boundSeconds, bad ? "  (lines not ok!)" : "");
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners manners{
        "qvr264-log-bench",
        "usage: qvr264-log-bench [largest number of chips, default 100 | resolutions]\n"
        "Seconds per logging cycle for 1, 10 and 100 chips on the simulated network and\n"
        "the emulated DS2480B, beside a whole qvr264-scan of the same network and\n"
        "digitemp_DS9097U -a on the same emulator; then for 1 and 30 chips at 9, 10, 11\n"
        "and 12 bits, beside digitemp and OWFS's owread (\"resolutions\": that alone).\n"
        "  --help, --version   show this, or the version, and exit\n"};
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(manners, argc, argv))
        return *exit;
    if (argc > 2 || (argc > 1 && cmdline::looksLikeOption(argv[1])))
        return cmdline::rejectArgument(manners, argv[argc > 2 ? 2 : 1]);
    if (argc > 1 && std::string(argv[1]) == "resolutions")
        return resolutionTable(30);
    char *end = nullptr;
    const long asked = argc > 1 ? std::strtol(argv[1], &end, 10) : 100;
    if ((argc > 1 && *end) || asked < 1 || asked > 100000)
        return cmdline::usageError(
            manners, std::string("the largest number of chips is 1 to 100000, not ") + argv[1]);
    const int largest = int(asked);
    const bool digitemp = haveDigitemp();
    std::printf(
        "Seconds per logging cycle (median of the cycles after the first), against\n"
        "bound = %.0f ms conversion + the line time of the reads:\n"
        "  simulated network: resets x %.2f ms + time slots x %.3f ms on the 1-Wire;\n"
        "  DS2480B at 9600 baud: bytes on the serial line x %.3f ms, the larger of\n"
        "  the bytes out and the bytes in plus one per exchange (a reply cannot start\n"
        "  before the first byte of its request has arrived), + resets x %.2f ms\n"
        "  (the slots run while the bytes cross).\n"
        "qvr264-scan: the same network searched, converted once and read, against\n"
        "the bound with the search's line time added.\n"
        "digitemp_DS9097U -a reads the same emulated chips, against the cycle's bound.\n\n",
        kConversionMs, kResetMs, kSlotMs, kByteMs, kResetMs);
    std::printf("%-26s %5s %12s %10s %8s\n", "where", "chips", "s per cycle", "bound s", "ratio");
    for (int chips : {1, 10, 100}) {
        if (chips > largest)
            break;
        const LineWork work = cycleWork(chips);

        tmex::sim::setPortNetwork(kSimPort, network(chips));
        const Measured sim = measureCycles(kPortTypeSimulated, kSimPort, 3);
        const double simScan = medianScanSeconds(kPortTypeSimulated, kSimPort, 3);
        tmex::sim::setPortNetwork(kSimPort, nullptr);
        const double simBound =
            (kConversionMs + double(work.resets) * kResetMs + double(work.slots) * kSlotMs) / 1000;
        printRow("simulated (type 99)", chips, sim.seconds, simBound, sim.badLines);
        const LineWork scanned = scanWork(chips);
        printRow(
            "  qvr264-scan, same", chips, simScan,
            (kConversionMs + double(scanned.resets) * kResetMs + double(scanned.slots) * kSlotMs)
                / 1000,
            0);

        const std::unique_ptr<ds2480b_emulator::PtyEmulator> adapter = emulatedAdapter(chips);
        if (!adapter)
            return 1;
        ds2480b_emulator::PtyEmulator &emulator = *adapter;
        // Count one cycle's bytes for the bound, then time the cycles.
        Measured serial;
        {
            DriverSession session(kPortTypeDs2480b, kSerialPort);
            CycleHooks hooks{[](const Reading &) {}, [](const std::string &) {},
                             [](std::chrono::microseconds d) {
                                 std::this_thread::sleep_for(d);
                                 return true;
                             }};
            ReadingCycle cycle(session, roms(chips), std::chrono::seconds(0), hooks);
            cycle.run();
            tmex::ds2480b::resetTraffic();
            cycle.run();
        }
        const tmex::ds2480b::Traffic t = tmex::ds2480b::traffic();
        serial = measureCycles(kPortTypeDs2480b, kSerialPort, chips >= 100 ? 2 : 3);
        const long lineBytes = std::max(t.bytesOut, t.bytesIn + t.writes);
        const double serialBound =
            (kConversionMs + double(lineBytes) * kByteMs + double(work.resets) * kResetMs) / 1000;
        printRow("DS2480B emulated, 9600 Bd", chips, serial.seconds, serialBound, serial.badLines);
        std::printf("%-26s %5s   %ld exchanges, %ld bytes out, %ld in per cycle\n", "", "",
                    t.writes, t.bytesOut, t.bytesIn);
        tmex::ds2480b::resetTraffic();
        const double serialScan = scanSeconds(kPortTypeDs2480b, kSerialPort);
        const tmex::ds2480b::Traffic st = tmex::ds2480b::traffic();
        const long scanBytes = std::max(st.bytesOut, st.bytesIn + st.writes);
        printRow("  qvr264-scan, same", chips, serialScan,
                 (kConversionMs + double(scanBytes) * kByteMs + double(scanned.resets) * kResetMs)
                     / 1000,
                 0);
        tmex::transport::setPortDevicePath(kSerialPort, "");

        if (digitemp) {
            char rc[] = "/tmp/qvr264-log-bench-XXXXXX";
            const int fd = mkstemp(rc);
            if (fd >= 0)
                close(fd);
            // digitemp now and then loses the emulated adapter right after the
            // port changes hands; a second run tells that from a real failure.
            double d = digitempSeconds(emulator.path(), chips, rc);
            if (d < 0)
                d = digitempSeconds(emulator.path(), chips, rc);
            unlink(rc);
            printRow("digitemp_DS9097U -a", chips, d, serialBound, 0);
        }
        emulator.stop();
        std::fflush(stdout);
    }
    if (!digitemp)
        std::printf("\n(digitemp_DS9097U is not installed: Debian package digitemp)\n");
    return resolutionTable(largest);
}
