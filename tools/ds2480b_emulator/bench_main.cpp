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
#include "tmexdriver/ds2480b/port_paths.h"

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
    int result = 0;
};

// Least time an exchange can take on a full-duplex line: every byte out
// must be sent, and the reply cannot start before one byte has arrived.
double lowerBoundMs(const tmex::ds2480b::Traffic &t)
{
    const long replyBound = t.bytesIn > 0 ? t.bytesIn + 1 : 0;
    return double(std::max(t.bytesOut, replyBound)) * kByteMs;
}

std::vector<Row> reading(int32_t h, void *state, int16_t *rom)
{
    std::vector<Row> rows;
    auto call = [&](const char *name, auto fn) {
        const auto before = tmex::ds2480b::traffic();
        const auto t0 = Clock::now();
        Row r;
        r.result = fn();
        r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const auto after = tmex::ds2480b::traffic();
        r.call = name;
        r.traffic.writes = after.writes - before.writes;
        r.traffic.reads = after.reads - before.reads;
        r.traffic.bytesOut = after.bytesOut - before.bytesOut;
        r.traffic.bytesIn = after.bytesIn - before.bytesIn;
        rows.push_back(r);
    };
    call("TMRom", [&] { return TMRom(h, state, rom); });
    call("TMStrongAccess", [&] { return TMStrongAccess(h, state); });
    call("TMTouchByte $44", [&] { return TMTouchByte(h, 0x44); });
    call("TMOneWireLevel 1", [&] { return TMOneWireLevel(h, 0, 1, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(kConversionMs));
    call("TMOneWireLevel 0", [&] { return TMOneWireLevel(h, 0, 0, 0); });
    call("TMRom", [&] { return TMRom(h, state, rom); });
    call("TMAccess", [&] { return TMAccess(h, state); });
    call("TMTouchByte $BE", [&] { return TMTouchByte(h, 0xBE); });
    for (int i = 0; i < 9; ++i)
        call("TMTouchByte $FF", [&] { return TMTouchByte(h, 0xFF); });
    return rows;
}


struct Run {
    std::vector<Row> rows;      // the last reading's calls
    std::vector<double> totals; // each reading's time without the wait, sorted
};

// `readings` readings on a fresh emulator with `latency` of USB-serial chip.
bool benchmark(int readings, std::chrono::milliseconds latency, int16_t port, Run &run)
{
    const char kChip[] = "8300.0007.5A3C.2128";
    auto network = std::make_shared<tmex::sim::Network>();
    std::string whyNot;
    addThermometer(*network, std::string(kChip) + ":25.0625", whyNot);
    PtyEmulator::Options options;
    options.realTiming = true;
    options.usbLatency = latency;
    PtyEmulator emulator(network, options);
    if (!emulator.start(whyNot)) {
        std::fprintf(stderr, "ds2480b-bench: %s\n", whyNot.c_str());
        return false;
    }
    tmex::ds2480b::setPortDevicePath(port, emulator.path());
    const int32_t h = TMExtendedStartSession(port, kPortTypeDs2480b, nullptr);
    if (h <= 0 || TMSetup(h) != kSetupOk) {
        std::fprintf(stderr, "ds2480b-bench: the emulated adapter did not set up\n");
        return false;
    }
    static uint8_t state[kTmexStateBufferSize];
    int16_t rom[10] = {};
    tmex::Rom r{};
    tmex::sim::romFromChipId(kChip, r);
    for (int i = 0; i < 8; ++i)
        rom[i] = r[i];
    for (int n = 0; n < readings; ++n) {
        run.rows = reading(h, state, rom);
        double ms = 0;
        for (const Row &row : run.rows)
            ms += row.ms;
        run.totals.push_back(ms);
    }
    std::sort(run.totals.begin(), run.totals.end());
    TMEndSession(h);
    emulator.stop();
    tmex::ds2480b::setPortDevicePath(port, "");
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    const int readings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Run run;
    if (!benchmark(readings, std::chrono::milliseconds(0), kPort, run))
        return 1;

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
    if (!benchmark(readings, std::chrono::milliseconds(16), kPort + 1, usb))
        return 1;
    const double usbMedian = usb.totals[usb.totals.size() / 2];
    std::printf("\nwith a 16 ms USB latency timer: median %.1f ms, %.1f ms per exchange more\n",
                usbMedian, (usbMedian - median) / double(sum.writes));
    return 0;
}
