// ds2480b-bench: one temperature reading (the device layer's sequence, the
// program's calls) on adapter type 5, against the emulator with the line's
// real timing: 1.04 ms per byte at 9600 baud, 1-Wire reset and slot times.
// Prints, per driver call, the exchanges, the bytes each way, the 1-Wire
// resets and slots asked for and the time taken; then the reading's time
// apart from the conversion wait against the least time those bytes and
// slots need, and the same reading behind a USB-serial latency timer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/command_line.h"
#include "emulators/ds2480b/pty_emulator.h"
#include "emulators/network_options/network_options.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/network/rom_names.h"
#include "tmexdriver/transport/port_paths.h"

using namespace ds2480b_emulator;
using tmex::client::ReadStep;
using tmex::ds2480b::Traffic;
using Clock = std::chrono::steady_clock;

namespace {

const cmdline::Manners kManners{
    "ds2480b-bench",
    "usage: ds2480b-bench [readings]\n"
    "Times readings through the DS2480B emulator at 9600 baud with the line's real\n"
    "timing (default 7 readings) and prints exchanges, bytes and times per call.\n"
    "  --help, --version   show this, or the version, and exit\n"};

constexpr int16_t kPort = 42;
constexpr int kConversionMs = 750;
constexpr int kUsbLatencyMs = 16;

// Line times the bound is built from: a byte at 9600 baud (start, 8 data,
// stop bit), and the DS2480B's regular-speed reset (512 us low, 584 us for
// the presence pulse) and time slot.
constexpr double kByteMs = 10.0 / 9600 * 1000;
constexpr double kResetMs = 1.096;
constexpr double kSlotMs = 0.060;

// The emulated thermometer's temperature.
constexpr char kChip[] = "8300.0007.5A3C.2128";
constexpr double kCelsius = 25.0625;

struct Row {
    std::string call;
    Traffic traffic;
    double ms = 0;
};

const char *callName(ReadStep step)
{
    switch (step) {
    case ReadStep::Select:
    case ReadStep::SelectAgain: return "TMRom";
    case ReadStep::StrongAccess: return "TMStrongAccess";
    case ReadStep::ConvertT: return "TMTouchByte $44";
    case ReadStep::PullupOn: return "TMOneWireLevel 1";
    case ReadStep::WaitForConversion: return "(conversion wait)";
    case ReadStep::PullupOff: return "TMOneWireLevel 0";
    case ReadStep::Access: return "TMAccess";
    case ReadStep::ReadScratchpad: return "TMTouchByte $BE";
    case ReadStep::ScratchpadByte: return "TMTouchByte $FF";
    }
    return "?";
}

Traffic minus(const Traffic &a, const Traffic &b)
{
    Traffic d;
    d.writes = a.writes - b.writes;
    d.reads = a.reads - b.reads;
    d.bytesOut = a.bytesOut - b.bytesOut;
    d.bytesIn = a.bytesIn - b.bytesIn;
    d.resets = a.resets - b.resets;
    d.timeSlots = a.timeSlots - b.timeSlots;
    d.bytesOutAnswered = a.bytesOutAnswered - b.bytesOutAnswered;
    return d;
}

// The least time a call's exchange can take on a full-duplex line to a
// chip that works through the bytes as they arrive, by three limits:
//   out:    every byte written up to the last one answered must cross the
//           line, then one reply byte (bytes after it need no wait);
//   in:     every reply byte must cross it, the first not before one byte
//           has come in;
//   1-Wire: the first byte must come in, the chip's resets and slots run
//           one after another, then the last reply byte goes out.
// The largest of the three; a call of several exchanges only gets a lower
// figure than the sum of its exchanges' bounds, so it stays a bound.
struct Bound {
    double out = 0, in = 0, oneWire = 0;
    double ms() const { return std::max({out, in, oneWire}); }
    const char *limit() const
    {
        return ms() == 0 ? "" : ms() == out ? "out" : ms() == in ? "in" : "1-Wire";
    }
};

Bound boundOf(const Traffic &t)
{
    Bound b;
    if (t.writes == 0)
        return b;
    const long replyByte = t.bytesIn > 0 ? 1 : 0;
    b.out = double((replyByte ? t.bytesOutAnswered : t.bytesOut) + replyByte) * kByteMs;
    b.in = t.bytesIn > 0 ? double(t.bytesIn + 1) * kByteMs : 0;
    b.oneWire = double(1 + replyByte) * kByteMs + double(t.resets) * kResetMs
                + double(t.timeSlots) * kSlotMs;
    return b;
}

struct Run {
    std::vector<Row> rows;  // the last reading's calls, each with its median time
    std::vector<std::vector<double>> callTimes;  // per call, its time in every reading
    std::vector<double> totals;                  // each reading's time without the wait, sorted
};

double median(const Run &run)
{
    return run.totals[run.totals.size() / 2];
}

// main's exit codes.
constexpr int kExitNoAdapter = 1;
constexpr int kExitWrongResult = 2;

// `readings` readings on a fresh emulator with `latency` of USB-serial chip:
// 0, kExitNoAdapter or kExitWrongResult (the message is then written).
int benchmark(int readings, std::chrono::milliseconds latency, int16_t port, Run &run)
{
    auto network = std::make_shared<tmex::sim::Network>();
    std::string whyNot;
    addThermometer(*network, std::string(kChip) + ":" + std::to_string(kCelsius), whyNot);
    PtyEmulator::Options options;
    options.realTiming = true;
    options.usbLatency = latency;
    PtyEmulator emulator(network, options);
    if (!emulator.start(whyNot)) {
        cmdline::complain(kManners, whyNot);
        return kExitNoAdapter;
    }
    tmex::transport::setPortDevicePath(port, emulator.path());
    int status = 0;
    {
        tmex::client::Session session(port, kPortTypeDs2480b);
        if (!session.started() || session.setup() != kSetupOk) {
            std::fprintf(stderr, "ds2480b-bench: the emulated adapter did not set up\n");
            status = kExitNoAdapter;
        }
        tmex::Rom rom{};
        tmex::romFromChipId(kChip, rom);
        for (int n = 0; n < readings && status == 0; ++n) {
            run.rows.clear();
            Traffic mark = tmex::ds2480b::traffic();
            Clock::time_point t0 = Clock::now();
            tmex::client::ReadOptions readOptions;
            readOptions.conversionWait = std::chrono::milliseconds(kConversionMs);
            readOptions.afterCall = [&](ReadStep step, int16_t) {
                const Traffic now = tmex::ds2480b::traffic();
                const Clock::time_point t = Clock::now();
                run.rows.push_back({callName(step), minus(now, mark),
                                    std::chrono::duration<double, std::milli>(t - t0).count()});
                mark = now;
                t0 = t;
            };
            readOptions.wait = [&](std::chrono::milliseconds ms) {
                std::this_thread::sleep_for(ms);
                mark = tmex::ds2480b::traffic();
                t0 = Clock::now();
            };
            const tmex::client::ThermometerReading r = readThermometer(session, rom, readOptions);
            if (r.outcome != tmex::client::ReadOutcome::Good || r.celsius != kCelsius
                || !r.pullupUsed) {
                std::fprintf(stderr,
                             "ds2480b-bench: reading %d went wrong (%s); no times printed\n", n + 1,
                             tmex::client::describe(r).c_str());
                status = kExitWrongResult;
                break;
            }
            double ms = 0;
            run.callTimes.resize(run.rows.size());
            for (size_t i = 0; i < run.rows.size(); ++i) {
                ms += run.rows[i].ms;
                run.callTimes[i].push_back(run.rows[i].ms);
            }
            run.totals.push_back(ms);
        }
    }
    std::sort(run.totals.begin(), run.totals.end());
    for (size_t i = 0; i < run.rows.size() && i < run.callTimes.size(); ++i) {
        std::vector<double> &times = run.callTimes[i];
        std::sort(times.begin(), times.end());
        run.rows[i].ms = times[times.size() / 2];
    }
    emulator.stop();
    tmex::transport::setPortDevicePath(port, "");
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    if (std::optional<int> exit = cmdline::answerOrRefuseBeyondOneArgument(kManners, argc, argv))
        return *exit;
    const std::optional<long> asked = cmdline::wholeNumberArgument(argc, argv, 7, 1, 10000);
    if (!asked)
        return cmdline::usageError(kManners,
                                   std::string("readings are 1 to 10000, not ") + argv[1]);
    const int readings = int(*asked);
    Run run;
    if (const int status = benchmark(readings, std::chrono::milliseconds(0), kPort, run))
        return status;

    std::printf(
        "One reading on adapter type 5 through the emulator, 9600 baud real timing\n"
        "(conversion wait of %d ms not counted), %d readings; each call's median time:\n\n",
        kConversionMs, readings);
    std::printf("%-18s %9s %9s %8s %6s %5s %8s %8s %6s\n", "call", "exchanges", "bytes out",
                "bytes in", "resets", "slots", "time ms", "bound ms", "limit");
    Traffic sum;
    double bound = 0;
    for (const Row &row : run.rows) {
        const Bound b = boundOf(row.traffic);
        std::printf("%-18s %9ld %9ld %8ld %6ld %5ld %8.2f %8.2f %6s\n", row.call.c_str(),
                    row.traffic.writes, row.traffic.bytesOut, row.traffic.bytesIn,
                    row.traffic.resets, row.traffic.timeSlots, row.ms, b.ms(), b.limit());
        sum.writes += row.traffic.writes;
        sum.reads += row.traffic.reads;
        sum.bytesOut += row.traffic.bytesOut;
        sum.bytesIn += row.traffic.bytesIn;
        sum.resets += row.traffic.resets;
        sum.timeSlots += row.traffic.timeSlots;
        bound += b.ms();
    }
    const double plain = median(run);
    std::printf(
        "\nexchanges %ld (writes %ld, reads %ld), bytes out %ld, bytes in %ld, "
        "1-Wire resets %ld, slots %ld\n",
        sum.writes, sum.writes, sum.reads, sum.bytesOut, sum.bytesIn, sum.resets, sum.timeSlots);
    std::printf("reading time without the conversion wait: median %.1f ms (min %.1f, max %.1f)\n",
                plain, run.totals.front(), run.totals.back());
    std::printf(
        "\nbound: %.1f ms, the sum over the calls of the largest of\n"
        "  out    (bytes out up to the last answered + 1 reply byte) x %.3f ms\n"
        "  in     (bytes in + 1) x %.3f ms\n"
        "  1-Wire 2 bytes x %.3f ms + resets x %.3f ms + slots x %.3f ms\n"
        "(a byte at 9600 baud; a regular-speed reset and time slot)\n",
        bound, kByteMs, kByteMs, kByteMs, kResetMs, kSlotMs);
    std::printf("ratio of the median to the bound: %.2f (target 1.10 or less)\n", plain / bound);

    // The same behind a USB-serial chip that holds replies 16 ms: each
    // exchange with a reply pays it once.
    Run usb;
    if (const int status =
            benchmark(readings, std::chrono::milliseconds(kUsbLatencyMs), kPort + 1, usb))
        return status;
    const double usbMedian = median(usb);
    const double target = 5.0 * kUsbLatencyMs + plain;
    std::printf(
        "\nwith a %d ms USB latency timer: median %.1f ms, %.1f ms more than without,\n"
        "%.2f latency periods; target: 5 periods + the time without = %.1f ms"
        " (%s by %.2f ms)\n",
        kUsbLatencyMs, usbMedian, usbMedian - plain, (usbMedian - plain) / kUsbLatencyMs, target,
        usbMedian <= target ? "under" : "over", std::abs(usbMedian - target));
    return 0;
}
