// qvr264-log-bench-http-hostile: how a polite client fares at the logger's
// web server while hostile ones are at it on loopback. Its latency to a
// whole /metrics answer (p50, p99, max, how many took over 1 s or got no
// answer) alone, beside 1,000 clients sending a byte a second, beside 100
// that ask /metrics of 300 named chips and never read it, and beside both;
// then the server's resident memory under a 64 MB header block of short
// lines and under eight of 16 MB at once. The server is this program's own
// unless --port names another's (--pid then gives its memory), so another
// build can be measured the same way. Prints figures; it is not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/command_line.h"
#include "commands/log/http/http_board.h"
#include "commands/log/http/http_server.h"
#include "tests/support/free_port.h"
#include "tests/support/hostile_clients.h"
#include "tests/support/http_get.h"
#include "tests/support/resident_memory.h"
#include "tmexdriver/crc/crc8.h"

using namespace qvr264log;

namespace {

const char kUsage[] =
    "usage: qvr264-log-bench-http-hostile [--port PORT [--pid PID]] [--seconds N]\n"
    "A polite client's latency at qvr264-log's web server beside slow clients and\n"
    "clients that never read, and the server's memory under huge header blocks.\n"
    "  --port PORT  measure the server listening on 127.0.0.1:PORT, not its own\n"
    "  --pid PID    that server's process, for its memory\n"
    "  --seconds N  how long the polite client asks under each load (default 20)\n";

constexpr int kChips = 300;

tmex::Rom chipRom(int n)
{
    tmex::Rom r{0x28, uint8_t(n), uint8_t(n >> 8), 0x3C, 0x5A, 0x07, 0, 0};
    r[7] = tmex::crc8(r.data(), 7);
    return r;
}

// The largest resident memory seen while `work` runs.
template <typename F>
long peakWhile(const std::string &pid, F work)
{
    std::atomic<bool> done{false};
    std::atomic<long> peak{residentKiB(pid)};
    std::thread watch([&] {
        while (!done) {
            peak = std::max(peak.load(), residentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    done = true;
    watch.join();
    return std::max(peak.load(), residentKiB(pid));
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners manners{"qvr264-log-bench-http-hostile", kUsage};
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(manners, argc, argv))
        return *exit;
    int port = 0;
    std::string pid = "self";
    int seconds = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc || (a != "--port" && a != "--pid" && a != "--seconds"))
            return cmdline::usageError(manners, "unknown option " + a);
        const std::string v = argv[++i];
        if (a == "--port")
            port = std::atoi(v.c_str());
        else if (a == "--pid")
            pid = v;
        else
            seconds = std::max(1, std::atoi(v.c_str()));
    }

    raiseOpenFileLimit();
    std::unique_ptr<ReadingsBoard> board;
    std::unique_ptr<HttpServer> server;
    if (!port) {
        board = std::make_unique<ReadingsBoard>(10, "bench", [](const tmex::Rom &rom) {
            return "Greenhouse bench " + std::to_string(rom[1] + 256 * rom[2]) + ", north end";
        });
        for (int c = 0; c < kChips; ++c) {
            Reading r;
            r.rom = chipRom(c);
            r.status = ReadingStatus::Ok;
            r.time = std::chrono::system_clock::now();
            r.temperature.sixteenths = 320 + c % 64;
            r.power = PowerSupply::External;
            board->record(r);
        }
        board->cycleDone(std::chrono::milliseconds(750));
        server = std::make_unique<HttpServer>(
            *board, [](const std::string &n) { std::fprintf(stderr, "%s\n", n.c_str()); });
        port = freeLoopbackPort();
        std::string why;
        if (!server->start("127.0.0.1", port, why)) {
            std::fprintf(stderr, "qvr264-log-bench-http-hostile: %s\n", why.c_str());
            return 1;
        }
        std::printf(
            "This program's server: %u connections at once, %u from one address, "
            "%d threads.\n",
            server->limits().connections, server->limits().perAddress, server->limits().threads);
    }
    const LoopbackReply metrics = httpGet(port, "/metrics");
    std::printf(
        "/metrics is %zu bytes. The polite client asks it every 100 ms for %d s under\n"
        "each load; an answer not whole within 10 s counts as 10 s.\n\n",
        metrics.body.size(), seconds);
    std::printf("%-34s %8s %9s %9s %9s %7s %7s %9s\n", "load", "answers", "p50 ms", "p99 ms",
                "max ms", "over 1s", "failed", "RSS KiB");
    struct Load {
        const char *label;
        HostileClients::Load load;
    } loads[] = {
        {"none", {0, 0, "/metrics"}},
        {"1,000 slow (a byte a second)", {1000, 0, "/metrics"}},
        {"100 never reading /metrics", {0, 100, "/metrics"}},
        {"both", {1000, 100, "/metrics"}},
    };
    for (const Load &l : loads) {
        HostileClients hostile(port, l.load);
        hostile.start();
        std::this_thread::sleep_for(std::chrono::seconds(1));  // all of them in place
        int failed = 0;
        const std::vector<double> ms = politeLatencies(
            port, "/metrics", std::chrono::seconds(seconds), std::chrono::milliseconds(100),
            std::chrono::seconds(10), nullptr, &failed);
        const long rss = residentKiB(pid);
        hostile.stop();
        const long over = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 1000; });
        std::printf("%-34s %8zu %9.1f %9.1f %9.1f %7ld %7d %9ld\n", l.label, ms.size(),
                    percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), over, failed,
                    rss);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    std::printf(
        "\nHeader blocks of short lines (\"X-Line: 12\"), sent as fast as the server takes "
        "them.\n");
    std::printf("%-34s %10s %10s %10s %8s\n", "request", "before KiB", "peak KiB", "after KiB",
                "status");
    const long before = residentKiB(pid);
    int status = 0;
    const long peak = peakWhile(pid, [&] { status = headerFlood(port, 64u << 20, 120000); });
    std::printf("%-34s %10ld %10ld %10ld %8d\n", "one of 64 MB", before, peak, residentKiB(pid),
                status);
    const long before8 = residentKiB(pid);
    std::vector<int> statuses(8);
    const long peak8 = peakWhile(pid, [&] {
        std::vector<std::thread> eight;
        for (int i = 0; i < 8; ++i)
            eight.emplace_back(
                [&, i] { statuses[size_t(i)] = headerFlood(port, 16u << 20, 120000); });
        for (std::thread &t : eight)
            t.join();
    });
    std::string each;
    for (int s : statuses)
        each += (each.empty() ? "" : ",") + std::to_string(s);
    std::printf("%-34s %10ld %10ld %10ld %s\n", "eight of 16 MB at once", before8, peak8,
                residentKiB(pid), each.c_str());
    return 0;
}
