// qvr264-log-bench-history: what the history file costs. A reading cycle of
// 1, 10 and 100 simulated chips (the conversion wait left out, so the
// cycle's own work shows) with its lines going nowhere, to the page's
// board, to the board and the file, and to both while 16 clients ask for
// the page's answers; the time the file's thread takes per batch; the
// bytes a chip's year of readings every 10 s leaves in the file; and the
// time to answer each of the page's ranges from a year of 10 chips.
// Prints figures; it is not a test.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/bench_log_chips.h"
#include "cmdline/command_line.h"
#include "commands/log/cycle/chip_ids.h"
#include "commands/log/cycle/reading_cycle.h"
#include "commands/log/history/history_store.h"
#include "commands/log/http/http_board.h"
#include "commands/log/http/http_readings.h"
#include "commands/log/http/http_server.h"
#include "tests/support/free_port.h"
#include "tests/support/http_get.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/sim/sim_link.h"

using namespace qvr264log;
using Clock = std::chrono::steady_clock;
using benchlog::chipRom;
using benchlog::thermometers;

namespace {

constexpr int16_t kSimPort = 53;
constexpr int kClientThreads = 16;

const char kUsage[] =
    "usage: qvr264-log-bench-history\n"
    "Times qvr264-log's reading cycle with and without its history file and page,\n"
    "the file's writes, its bytes per chip and year, and the page's ranges from it.\n";

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string scratchFile(const char *name)
{
    char dir[] = "/tmp/qvr264-bench-history-XXXXXX";
    if (!mkdtemp(dir))
        return std::string();
    return std::string(dir) + "/" + name;
}

void removeStore(const std::string &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        std::remove((path + suffix).c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

enum class Sink {
    Nothing,
    Board,
    BoardAndStore,
    BoardStoreAndClients
};
const char *sinkText(Sink s)
{
    switch (s) {
    case Sink::Nothing: return "lines only";
    case Sink::Board: return "+ page board";
    case Sink::BoardAndStore: return "+ board, file";
    case Sink::BoardStoreAndClients: return "+ board, file, 16 clients";
    }
    return "";
}

struct CycleFigures {
    double medianMs = 0, worstMs = 0;
    long answers = 0;
};

CycleFigures cycles(int chips, Sink sink, int count)
{
    tmex::sim::setPortNetwork(kSimPort, thermometers(chips));
    const std::string path = scratchFile("history.sqlite");
    std::shared_ptr<HistoryStore> store;
    if (sink >= Sink::BoardAndStore) {
        HistoryStoreSettings settings;
        settings.path = path;
        std::string why;
        store = HistoryStore::open(
            settings, [](const std::string &n) { std::fprintf(stderr, "%s\n", n.c_str()); }, why);
        if (!store)
            std::fprintf(stderr, "qvr264-log-bench-history: %s\n", why.c_str());
    }
    ReadingsBoard board(10, "bench");
    board.useStore(store);
    std::unique_ptr<HttpServer> server;
    std::atomic<bool> done{false};
    std::atomic<long> answers{0};
    std::vector<std::thread> clients;
    if (sink == Sink::BoardStoreAndClients) {
        server = std::make_unique<HttpServer>(board, [](const std::string &) {});
        const int port = freeLoopbackPort();
        std::string why;
        if (server->start("127.0.0.1", port, why))
            for (int i = 0; i < kClientThreads; ++i)
                clients.emplace_back([&, i, port] {
                    const char *paths[] = {"/readings.json?range=24h", "/",
                                           "/readings.json?range=1h", "/readings.json?range=7d"};
                    for (int n = i; !done; ++n)
                        if (httpGet(port, paths[n % 4]).status == 200)
                            ++answers;
                });
    }
    CycleFigures f;
    {
        DriverSession session(kPortTypeSimulated, kSimPort);
        std::vector<StoredReading> batch;
        CycleHooks hooks;
        hooks.line = [&](const Reading &r) {
            if (sink >= Sink::Board)
                board.record(r);
            if (store && r.status == ReadingStatus::Ok)
                batch.push_back(StoredReading{
                    boxChipId(r.rom),
                    std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch())
                        .count(),
                    r.temperature.sixteenths});
        };
        hooks.note = [](const std::string &) {};
        hooks.wait = [](std::chrono::microseconds) { return true; };  // the conversion left out
        hooks.askPower = sink >= Sink::Board;
        ReadingCycle cycle(session, {}, std::chrono::seconds(86400), hooks);
        std::vector<double> times;
        for (int i = 0; i <= count; ++i) {
            const auto t0 = Clock::now();
            cycle.run();
            if (store)
                store->add(std::move(batch));
            batch.clear();
            if (sink >= Sink::Board)
                board.cycleDone(Clock::now() - t0);
            if (i)
                times.push_back(ms(Clock::now() - t0));  // the first one searches
            // Cycles 10 ms apart, so the file's thread has its turn as between real cycles.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::sort(times.begin(), times.end());
        f.medianMs = times[times.size() / 2];
        f.worstMs = times.back();
    }
    done = true;
    for (std::thread &t : clients)
        t.join();
    f.answers = answers;
    server.reset();
    store.reset();
    removeStore(path);
    tmex::sim::setPortNetwork(kSimPort, nullptr);
    return f;
}

// The time from handing a batch of `chips` readings to the file until it is written.
double batchWriteMs(int chips, int count)
{
    const std::string path = scratchFile("history.sqlite");
    HistoryStoreSettings settings;
    settings.path = path;
    std::string why;
    auto store = HistoryStore::open(settings, {}, why);
    std::vector<double> times;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    for (int i = 0; store && i < count; ++i) {
        std::vector<StoredReading> batch;
        for (int c = 0; c < chips; ++c)
            batch.push_back({boxChipId(chipRom(c)), now + i * 10000 + c, 350 + c});
        const auto t0 = Clock::now();
        store->add(std::move(batch));
        store->flush();
        times.push_back(ms(Clock::now() - t0));
    }
    store.reset();
    removeStore(path);
    std::sort(times.begin(), times.end());
    return times.empty() ? -1 : times[times.size() / 2];
}

// A year of `chips` chips every 10 s, handed over a day at a time (the rows
// left are those of readings handed over a cycle at a time); the file then.
struct YearFigures {
    int64_t bytes = 0, fullRate = 0, minutes = 0, hours = 0;
    double seconds = 0;
};
YearFigures fillYears(HistoryStore &store, int chips, int days)
{
    const auto t0 = Clock::now();
    const int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()
                          - int64_t(days) * 86400;
    std::vector<std::string> ids;
    for (int c = 0; c < chips; ++c)
        ids.push_back(boxChipId(chipRom(c)));
    for (int d = 0; d < days; ++d) {
        std::vector<StoredReading> batch;
        batch.reserve(size_t(chips) * 8640);
        for (int s = 0; s < 86400; s += 10) {
            const int64_t t = start + int64_t(d) * 86400 + s;
            for (int c = 0; c < chips; ++c)
                batch.push_back(
                    {ids[size_t(c)], t * 1000 + c,
                     int32_t(320 + c
                             + 40 * ((t / 3600) % 24 < 12 ? (t / 3600) % 12 : 12 - (t / 3600) % 12)
                                   / 12)});
        }
        store.add(std::move(batch));
        store.flush();
    }
    const HistoryStore::Counts c = store.counts();
    return {c.bytes, c.fullRate, c.minutes, c.hours,
            std::chrono::duration<double>(Clock::now() - t0).count()};
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners manners{"qvr264-log-bench-history", kUsage};
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(manners, argc, argv))
        return *exit;
    if (argc > 1)
        return cmdline::usageError(manners, std::string("unknown option ") + argv[1]);

    std::printf(
        "A reading cycle on the simulated network without its conversion wait (which\n"
        "is 750 ms more on a real one), 200 cycles, times in ms:\n\n");
    std::printf("%5s  %-28s %10s %10s %10s\n", "chips", "lines go to", "median", "worst",
                "answers");
    for (int chips : {1, 10, 100})
        for (Sink s :
             {Sink::Nothing, Sink::Board, Sink::BoardAndStore, Sink::BoardStoreAndClients}) {
            const CycleFigures f = cycles(chips, s, 200);
            std::printf("%5d  %-28s %10.3f %10.3f %10ld\n", chips, sinkText(s), f.medianMs,
                        f.worstMs, f.answers);
            std::fflush(stdout);
        }

    std::printf(
        "\nThe file's own thread: a batch handed over until it is committed (median ms):\n");
    for (int chips : {1, 10, 100, 1000})
        std::printf("%5d chips  %8.3f\n", chips, batchWriteMs(chips, 200));

    std::printf(
        "\nA year of readings every 10 s (then a week at full rate, minute means, hourly):\n");
    std::printf("%5s %6s %14s %12s %12s %10s %10s %16s\n", "chips", "days", "bytes", "full-rate",
                "minutes", "hours", "fill s", "bytes/chip/year");
    for (const auto &[chips, days] : {std::pair(1, 366), std::pair(10, 366), std::pair(1, 731)}) {
        const std::string path = scratchFile("history.sqlite");
        HistoryStoreSettings settings;
        settings.path = path;
        std::string why;
        auto store = HistoryStore::open(settings, {}, why);
        if (!store)
            return 1;
        const YearFigures y = fillYears(*store, chips, days);
        std::printf("%5d %6d %14lld %12lld %12lld %10lld %10.1f %16.0f\n", chips, days,
                    static_cast<long long>(y.bytes), static_cast<long long>(y.fullRate),
                    static_cast<long long>(y.minutes), static_cast<long long>(y.hours), y.seconds,
                    double(y.bytes) / chips / (days / 366.0));
        std::fflush(stdout);
        if (chips == 10 && days == 366) {
            ReadingsBoard board(10, "bench");
            board.useStore(std::shared_ptr<HistoryStore>(std::move(store)));
            std::printf(
                "\n  The page's ranges from that year of 10 chips (median of 5, ms; bytes):\n");
            for (const char *range : {"1h", "6h", "24h", "7d", "30d", "1y"}) {
                std::vector<double> times;
                size_t bytes = 0;
                for (int i = 0; i < 5; ++i) {
                    const auto t0 = Clock::now();
                    bytes =
                        readingsReply(board, {{"range", range}}, ReadingsForm::Json).body.size();
                    times.push_back(ms(Clock::now() - t0));
                }
                std::sort(times.begin(), times.end());
                std::printf("  %-4s %10.1f %10zu\n", range, times[2], bytes);
            }
            std::printf("\n");
        }
        store.reset();
        removeStore(path);
    }
    return 0;
}
