// qvr264-log-bench-http: what --http costs. For 1, 10 and 100 chips with a
// full day of history (a reading every 10 s): the time to make and to serve
// /metrics, / and /readings.json over loopback, the history's memory, and a
// reading cycle on the simulated network with and without clients asking
// all the while. Prints figures; it is not a test.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/bench_log_chips.h"
#include "cmdline/command_line.h"
#include "commands/log/cycle/reading_cycle.h"
#include "commands/log/http/http_board.h"
#include "commands/log/http/http_json.h"
#include "commands/log/http/http_metrics.h"
#include "commands/log/http/http_page.h"
#include "commands/log/http/http_readings.h"
#include "commands/log/http/http_server.h"
#include "tests/support/free_port.h"
#include "tests/support/http_get.h"
#include "tests/support/resident_memory.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/sim/sim_link.h"

using namespace qvr264log;
using Clock = std::chrono::steady_clock;
using benchlog::chipRom;
using benchlog::thermometers;

namespace {

constexpr int16_t kSimPort = 52;
constexpr int kClientThreads = 16;

const char kUsage[] =
    "usage: qvr264-log-bench-http\n"
    "Times qvr264-log's web answers and its reading cycle with and without clients,\n"
    "and the memory of a day of history, for 1, 10 and 100 chips.\n";

void fillDay(ReadingsBoard &board, int chips)
{
    const auto now = std::chrono::system_clock::now();
    for (int s = 86400; s > 0; s -= 10) {
        for (int c = 0; c < chips; ++c) {
            Reading r;
            r.rom = chipRom(c);
            r.status = ReadingStatus::Ok;
            r.time = now - std::chrono::seconds(s);
            r.temperature.sixteenths = 320 + (s / 600 + c) % 64;
            r.power = PowerSupply::External;
            board.record(r);
        }
        board.cycleDone(std::chrono::milliseconds(750));
    }
}

template <typename F>
double medianMs(int runs, F f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct CycleFigures {
    double medianMs = 0;
    double worstMs = 0;
    double publishWorstMs = 0;  // the board's snapshot at the cycle's end
    long answers = 0;           // what the clients got meanwhile
};

// Cycles on `chips` simulated chips, their lines going to `board`, while
// `clients` threads ask the server for all three answers over and over.
CycleFigures cycles(ReadingsBoard &board, int port, int chips, int clients, int count)
{
    tmex::sim::setPortNetwork(kSimPort, thermometers(chips));
    std::atomic<bool> done{false};
    std::atomic<long> answers{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            const char *paths[] = {"/metrics", "/", "/readings.json"};
            for (int n = i; !done; ++n)
                if (httpGet(port, paths[n % 3]).status == 200)
                    ++answers;
        });
    CycleFigures f;
    {
        DriverSession session(kPortTypeSimulated, kSimPort);
        CycleHooks hooks;
        hooks.line = [&](const Reading &r) { board.record(r); };
        hooks.note = [](const std::string &) {};
        hooks.wait = [](std::chrono::microseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
        hooks.askPower = true;
        ReadingCycle cycle(session, {}, std::chrono::seconds(86400), hooks);
        std::vector<double> ms;
        for (int i = 0; i <= count; ++i) {
            const auto t0 = Clock::now();
            cycle.run();
            const auto t1 = Clock::now();
            board.cycleDone(t1 - t0);
            const auto t2 = Clock::now();
            if (i == 0)
                continue;  // the first one searches
            ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
            f.publishWorstMs = std::max(f.publishWorstMs,
                                        std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        std::sort(ms.begin(), ms.end());
        f.medianMs = ms[ms.size() / 2];
        f.worstMs = ms.back();
    }
    done = true;
    for (std::thread &t : threads)
        t.join();
    f.answers = answers;
    tmex::sim::setPortNetwork(kSimPort, nullptr);
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners manners{"qvr264-log-bench-http", kUsage};
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(manners, argc, argv))
        return *exit;
    if (argc > 1)
        return cmdline::usageError(manners, std::string("unknown option ") + argv[1]);

    std::printf(
        "Each board holds 24 h of readings every 10 s (8640 per chip). Times are medians;\n"
        "\"make\" is the text alone, \"serve\" a fresh loopback connection's GET to the last "
        "byte\n(the server keeps an answer for the cycle it was made in, so after the first this "
        "is the\nsending alone).\n\n");
    std::printf("%5s  %-26s %10s %10s %10s\n", "chips", "answer", "bytes", "make ms", "serve ms");
    for (int chips : {1, 10, 100}) {
        const long rssBefore = residentKiB();
        auto board = std::make_unique<ReadingsBoard>(10, "bench");
        fillDay(*board, chips);
        const long rssAfter = residentKiB();
        const auto snap = board->snapshot();
        const int64_t lastMinute =
            std::chrono::duration_cast<std::chrono::seconds>(
                (std::chrono::system_clock::now() - std::chrono::seconds(60)).time_since_epoch())
                .count();

        HttpServer server(*board,
                          [](const std::string &n) { std::fprintf(stderr, "%s\n", n.c_str()); });
        const int port = freeLoopbackPort();
        std::string why;
        if (!server.start("127.0.0.1", port, why)) {
            std::fprintf(stderr, "qvr264-log-bench-http: %s\n", why.c_str());
            return 1;
        }
        struct Answer {
            const char *label;
            std::string path;
            std::function<std::string()> make;
        } answers[] = {
            {"/metrics", "/metrics", [&] { return metricsText(*snap); }},
            {"/ (the page)", "/", [&] { return livePage(*snap); }},
            {"/readings.json?every=10", "/readings.json?every=10",
             [&] {
                 return readingsReply(*board, {{"every", "10"}}, ReadingsForm::Json).body;
             }},
            {"/readings.json (24 h)", "/readings.json",
             [&] { return readingsReply(*board, {}, ReadingsForm::Json).body; }},
            {"/readings.json?every=60", "/readings.json?every=60",
             [&] {
                 return readingsReply(*board, {{"every", "60"}}, ReadingsForm::Json).body;
             }},
            {"/readings.json?since=", "/readings.json?since=" + std::to_string(lastMinute),
             [&] {
                 return readingsReply(*board, {{"since", std::to_string(lastMinute)}},
                                      ReadingsForm::Json)
                     .body;
             }},
        };
        for (const Answer &a : answers) {
            const size_t bytes = a.make().size();
            const int runs = bytes > 1000000 ? 5 : 50;
            const double make = medianMs(runs, [&] { (void)a.make(); });
            const double serve = medianMs(runs, [&] {
                if (httpGet(port, a.path).status != 200)
                    std::fprintf(stderr, "qvr264-log-bench-http: %s failed\n", a.path.c_str());
            });
            std::printf("%5d  %-26s %10zu %10.3f %10.3f\n", chips, a.label, bytes, make, serve);
        }
        std::printf(
            "%5d  history: %zu bytes held (%.1f per reading); resident memory grew %ld KiB\n\n",
            chips, board->historyBytes(), double(board->historyBytes()) / (chips * 8640.0),
            rssAfter - rssBefore);
        std::fflush(stdout);
    }

    std::printf(
        "A reading cycle on the simulated network (conversion 750 ms), its lines to a board\n"
        "with a day of history, alone and with %d client threads asking for /metrics, / and\n"
        "/readings.json one after another as fast as they are answered.\n\n",
        kClientThreads);
    std::printf("%5s  %-8s %12s %12s %16s %10s\n", "chips", "clients", "median ms", "worst ms",
                "publish worst ms", "answers");
    for (int chips : {1, 10, 100}) {
        ReadingsBoard board(10, "bench");
        fillDay(board, chips);
        HttpServer server(board, [](const std::string &) {});
        const int port = freeLoopbackPort();
        std::string why;
        if (!server.start("127.0.0.1", port, why))
            return 1;
        for (int clients : {0, kClientThreads}) {
            const CycleFigures f = cycles(board, port, chips, clients, 5);
            std::printf("%5d  %-8d %12.1f %12.1f %16.3f %10ld\n", chips, clients, f.medianMs,
                        f.worstMs, f.publishWorstMs, f.answers);
            std::fflush(stdout);
        }
    }
    return 0;
}
