// ds2480b-bench: one temperature reading through the driver's calls, on
// adapter type 5, against the emulator with the line's real timing (1.04
// ms per byte at 9600 baud, 1-Wire reset and slot times). Prints, per
// driver call, the exchanges and bytes each way and the time taken; then
// the reading's time apart from the conversion wait, and its ratio to the
// least time the bytes that crossed the line need at 9600 baud.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "network_options.h"
#include "onewire/IBTMEXPW.h"
#include "pty_emulator.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/transport/port_paths.h"
#include "tmexdriver/crc/crc8.h"

using namespace ds2480b_emulator;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int16_t kPort = 42;
constexpr double kByteMs = 10.0 / 9600 * 1000;  // start, 8 data, stop bit
constexpr int kConversionMs = 750;

struct Row {
    std::string call;
    tmex::ds2480b::Traffic traffic;
    double ms = 0;
};

// The expected result of a call that reads a scratchpad byte: any byte.
constexpr int kAnyByte = -1;
// The emulated thermometer's temperature, and its first two scratchpad
// bytes (25.0625 * 16 = 0x0191, least significant byte first).
constexpr char kCelsius[] = "25.0625";
constexpr uint8_t kTemperatureLsb = 0x91, kTemperatureMsb = 0x01;

// Least time an exchange can take on a full-duplex line: every byte out
// must be sent, and the reply cannot start before one byte has arrived.
double lowerBoundMs(const tmex::ds2480b::Traffic &t)
{
    const long replyBound = t.bytesIn > 0 ? t.bytesIn + 1 : 0;
    return double(std::max(t.bytesOut, replyBound)) * kByteMs;
}

// One reading's calls into `rows`. False, with `whyNot` set, when a call
// did not give its expected result or the scratchpad is not the
// thermometer's: the reading went wrong and its times mean nothing.
bool reading(int32_t h, void *state, int16_t *rom, std::vector<Row> &rows, std::string &whyNot)
{
    rows.clear();
    uint8_t pad[9] = {};
    size_t padBytes = 0;
    auto call = [&](const char *name, int expected, auto fn) {
        const auto before = tmex::ds2480b::traffic();
        const auto t0 = Clock::now();
        Row r;
        const int result = fn();
        r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const auto after = tmex::ds2480b::traffic();
        r.call = name;
        r.traffic.writes = after.writes - before.writes;
        r.traffic.reads = after.reads - before.reads;
        r.traffic.bytesOut = after.bytesOut - before.bytesOut;
        r.traffic.bytesIn = after.bytesIn - before.bytesIn;
        rows.push_back(r);
        const bool ok = expected == kAnyByte ? result >= 0 && result <= 0xFF
                                             : result == expected;
        if (!ok) {
            whyNot = std::string(name) + " gave " + std::to_string(result) + ", expected "
                     + (expected == kAnyByte ? std::string("a byte") : std::to_string(expected));
            return false;
        }
        if (expected == kAnyByte && padBytes < sizeof pad)
            pad[padBytes++] = uint8_t(result);
        return true;
    };
    if (!call("TMRom", 1, [&] { return TMRom(h, state, rom); })
        || !call("TMStrongAccess", 1, [&] { return TMStrongAccess(h, state); })
        || !call("TMTouchByte $44", 0x44, [&] { return TMTouchByte(h, 0x44); })
        || !call("TMOneWireLevel 1", kLevelStrongPullup, [&] {
               return TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
           }))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kConversionMs));
    if (!call("TMOneWireLevel 0", kLevelNormal, [&] {
            return TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate);
        })
        || !call("TMRom", 1, [&] { return TMRom(h, state, rom); })
        || !call("TMAccess", 1, [&] { return TMAccess(h, state); })
        || !call("TMTouchByte $BE", 0xBE, [&] { return TMTouchByte(h, 0xBE); }))
        return false;
    for (int i = 0; i < 9; ++i)
        if (!call("TMTouchByte $FF", kAnyByte, [&] { return TMTouchByte(h, 0xFF); }))
            return false;
    if (tmex::crc8(pad, sizeof pad) != 0) {
        whyNot = "the scratchpad's CRC is wrong";
        return false;
    }
    if (pad[0] != kTemperatureLsb || pad[1] != kTemperatureMsb) {
        whyNot = std::string("the scratchpad does not hold ") + kCelsius + " degrees";
        return false;
    }
    return true;
}

struct Run {
    std::vector<Row> rows;      // the last reading's calls
    std::vector<double> totals; // each reading's time without the wait, sorted
};

// main's exit codes.
constexpr int kExitNoAdapter = 1;
constexpr int kExitWrongResult = 2;

// `readings` readings on a fresh emulator with `latency` of USB-serial chip:
// 0, kExitNoAdapter or kExitWrongResult (the message is then written).
int benchmark(int readings, std::chrono::milliseconds latency, int16_t port, Run &run)
{
    const char kChip[] = "8300.0007.5A3C.2128";
    auto network = std::make_shared<tmex::sim::Network>();
    std::string whyNot;
    addThermometer(*network, std::string(kChip) + ":" + kCelsius, whyNot);
    PtyEmulator::Options options;
    options.realTiming = true;
    options.usbLatency = latency;
    PtyEmulator emulator(network, options);
    if (!emulator.start(whyNot)) {
        std::fprintf(stderr, "ds2480b-bench: %s\n", whyNot.c_str());
        return kExitNoAdapter;
    }
    tmex::transport::setPortDevicePath(port, emulator.path());
    const int32_t h = TMExtendedStartSession(port, kPortTypeDs2480b, nullptr);
    if (h <= 0 || TMSetup(h) != kSetupOk) {
        std::fprintf(stderr, "ds2480b-bench: the emulated adapter did not set up\n");
        return kExitNoAdapter;
    }
    static uint8_t state[kTmexStateBufferSize];
    int16_t rom[10] = {};
    tmex::Rom r{};
    tmex::sim::romFromChipId(kChip, r);
    for (int i = 0; i < 8; ++i)
        rom[i] = r[i];
    int status = 0;
    for (int n = 0; n < readings && status == 0; ++n) {
        if (!reading(h, state, rom, run.rows, whyNot)) {
            std::fprintf(stderr, "ds2480b-bench: reading %d failed: %s; no times printed\n",
                         n + 1, whyNot.c_str());
            status = kExitWrongResult;
            break;
        }
        double ms = 0;
        for (const Row &row : run.rows)
            ms += row.ms;
        run.totals.push_back(ms);
    }
    std::sort(run.totals.begin(), run.totals.end());
    TMEndSession(h);
    emulator.stop();
    tmex::transport::setPortDevicePath(port, "");
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Run run;
    if (const int status = benchmark(readings, std::chrono::milliseconds(0), kPort, run))
        return status;

    std::printf("One reading on adapter type 5 through the emulator, 9600 baud real timing\n"
                "(conversion wait of %d ms not counted), %d readings:\n\n",
                kConversionMs, readings);
    std::printf("%-18s %6s %5s %9s %8s %9s %9s\n", "call", "writes", "reads", "bytes out",
                "bytes in", "time ms", "bound ms");
    tmex::ds2480b::Traffic sum;
    double bound = 0;
    for (const Row &row : run.rows) {
        std::printf("%-18s %6ld %5ld %9ld %8ld %9.2f %9.2f\n", row.call.c_str(),
                    row.traffic.writes, row.traffic.reads, row.traffic.bytesOut,
                    row.traffic.bytesIn, row.ms, lowerBoundMs(row.traffic));
        sum.writes += row.traffic.writes;
        sum.reads += row.traffic.reads;
        sum.bytesOut += row.traffic.bytesOut;
        sum.bytesIn += row.traffic.bytesIn;
        bound += lowerBoundMs(row.traffic);
    }
    const double median = run.totals[run.totals.size() / 2];
    std::printf("\nexchanges %ld (writes %ld, reads %ld), bytes out %ld, bytes in %ld\n",
                sum.writes, sum.writes, sum.reads, sum.bytesOut, sum.bytesIn);
    std::printf("reading time without the conversion wait: median %.1f ms (min %.1f, max %.1f)\n",
                median, run.totals.front(), run.totals.back());
    std::printf("line-time lower bound at 9600 baud: %.1f ms (full duplex; one-way sum of all"
                " bytes %.1f ms)\n",
                bound, double(sum.bytesOut + sum.bytesIn) * kByteMs);
    std::printf("ratio of the median to the lower bound: %.2f\n", median / bound);

    // The same behind a USB-serial chip that holds replies 16 ms: each
    // exchange pays it once, which is why every call is one exchange.
    Run usb;
    if (const int status = benchmark(readings, std::chrono::milliseconds(16), kPort + 1, usb))
        return status;
    const double usbMedian = usb.totals[usb.totals.size() / 2];
    std::printf("\nwith a 16 ms USB latency timer: median %.1f ms, %.1f ms per exchange more\n",
                usbMedian, (usbMedian - median) / double(sum.writes));
    return 0;
}
