// kernel-w1-bench: netlink traffic of one reading on adapter type 20, call
// by call, on the model of the kernel's side (a master with 1 and with 10
// DS18B20s), against the fewest requests the kernel's interface allows for
// the program's sequence of driver calls; then the logger's cycle, with and
// without a parasite-powered chip. Beside the netlink figures, the USB
// transfers the kernel's ds2490 driver (a DS9490R) would make for the same
// commands. A benchmark, not a test: it prints figures.
#include <cstdio>
#include <memory>

#include "cmdline/command_line.h"
#include "commands/log/cycle/reading_cycle.h"
#include "emulators/kernel_w1_model/kernel_model.h"
#include "emulators/kernel_w1_model/model_system_calls.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/ds18x20_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/kernel_w1/w1_connection.h"

namespace {

using tmex::client::ReadStep;
namespace kw = tmex::kernel_w1;

// The fewest requests for the program's reading. The kernel has no single
// time slot and runs its own search between any two requests, so:
//   TMStrongAccess  a kernel search that must list the ROM        1
//   Convert T       reset, Match ROM and $44 in one message       1
//   pull-up on/off  the kernel has none to switch                 0
//   TMAccess        a reset, for the presence it reports          1
//   Read Scratchpad reset, Match ROM, $BE and the nine reads      1
//   the nine reads  answered from the message before              0
constexpr long kFewestRequests = 4;

tmex::Rom thermometerRom(int serial)
{
    tmex::Rom rom{
        tmex::ds18x20::kFamilyDs18b20, uint8_t(serial), uint8_t(serial >> 8), 0x5A, 0, 0, 0};
    rom[7] = tmex::crc8(rom.data(), 7);
    return rom;
}

// The logger's cycle (Skip ROM and Convert T, then each chip's scratchpad)
// on three chips, all powered or one of them parasite, unprivileged (w1_therm
// converts the parasite chip by itself) and as root (its bulk conversion).
// Beside the second cycle's figures, the USB transfers of a whole run of
// kRunCycles cycles, its start included, on chips the kernel had listed
// before: what bench_real_kernel.sh counts on the real kernel. Beside them
// the floor, and the time slots and resets of w1-gpio.
constexpr int kRunCycles = 5;

int loggerCycles()
{
    std::printf(
        "\nThe logger's cycle (figures of the second cycle, per reading; \"run\": USB per\n"
        "reading over a whole run of %d cycles, its start included; \"floor\": the fewest\n"
        "USB transfers a reading needs (docs/DEVELOPERS.md); \"slots\" and \"resets\": what\n"
        "the same commands cost a bit-banged master, w1-gpio):\n",
        kRunCycles);
    std::printf("  %-40s %8s %6s %6s %5s %6s %6s %6s\n", "line", "requests", "USB", "run", "floor",
                "slots", "resets", "status");
    struct Case {
        const char *name;
        int chips;
        bool parasite;  // the last chip
        bool root;
        double floor;  // USB transfers of the cycle (docs/DEVELOPERS.md)
    };
    for (const Case &c :
         {Case{"1 powered", 1, false, false, 14}, Case{"3 powered", 3, false, false, 41},
          Case{"30 powered", 30, false, false, 284},
          Case{"2 powered, 1 parasite, unprivileged", 3, true, false, 48},
          Case{"2 powered, 1 parasite, as root (bulk)", 3, true, true, 43}}) {
        auto clock = std::make_shared<tmex::sim::ManualClock>();
        auto line = std::make_shared<tmex::sim::Network>(clock);
        for (int n = 0; n < c.chips; ++n)
            line->add(std::make_shared<tmex::sim::Thermometer>(
                thermometerRom(n + 1),
                c.parasite && n == c.chips - 1 ? tmex::sim::Thermometer::Power::Parasite
                                               : tmex::sim::Thermometer::Power::External,
                20.0 + n));
        auto model = std::make_shared<w1model::KernelModel>();
        const uint32_t master = model->addMaster(line);
        model->setSleep([&clock](std::chrono::milliseconds d) { clock->advance(d); });
        model->searchOnce(master);
        model->setSearchCount(master, 0);
        model->setRoot(c.root);
        kw::setSystemCalls(std::make_shared<w1model::ModelSystemCalls>(model));
        int failed = 0;
        {
            const long runStart = model->usbTransfers(master);
            qvr264log::DriverSession session(kPortTypeKernelW1, 0);
            qvr264log::CycleHooks hooks;
            hooks.line = [&failed](const qvr264log::Reading &r) {
                failed += r.status != qvr264log::ReadingStatus::Ok;
            };
            hooks.note = [](const std::string &) {};
            hooks.wait = [&clock](std::chrono::microseconds d) {
                clock->advance(d);
                return true;
            };
            qvr264log::ReadingCycle cycle(session, {}, std::chrono::seconds(3600), hooks);
            int runLines = cycle.run().lines;
            failed = 0;
            kw::resetTraffic();
            const long usb = model->usbTransfers(master);
            const long slots = model->bitSlots(master), resets = model->resets(master);
            const int lines = cycle.run().lines;
            const kw::Traffic t = kw::traffic();
            const long cycleUsb = model->usbTransfers(master) - usb;
            const long cycleSlots = model->bitSlots(master) - slots;
            const long cycleResets = model->resets(master) - resets;
            runLines += lines;
            for (int n = 2; n < kRunCycles; ++n)
                runLines += cycle.run().lines;
            const double per = lines ? double(lines) : 1.0;
            const double runPer = runLines ? double(runLines) : 1.0;
            std::printf("  %-40s %8.1f %6.1f %6.1f %5.1f %6.1f %6.1f %6s\n", c.name,
                        double(t.requests) / per, double(cycleUsb) / per,
                        double(model->usbTransfers(master) - runStart) / runPer,
                        c.floor / double(c.chips), double(cycleSlots) / per,
                        double(cycleResets) / per, failed ? "FAILED" : "ok");
        }
        kw::setSystemCalls(nullptr);
        if (failed)
            return 2;
    }
    return 0;
}

// The cycle an honest reading of N powered chips needs at the fewest USB
// transfers, sent through the driver's whole exchanges (sessionCommand):
// the line's power, one conversion, each chip's
// scratchpad. Its cost beside the floor, on the DS9490R and on w1-gpio.
int floorCycles()
{
    std::printf("\nThe floor's cycle through the driver's calls (sessionCommand), per reading:\n");
    std::printf("  %-12s %8s %6s %6s %6s %6s %6s\n", "chips", "requests", "USB", "floor", "slots",
                "floor", "resets");
    for (int chips : {1, 3, 30}) {
        auto clock = std::make_shared<tmex::sim::ManualClock>();
        auto line = std::make_shared<tmex::sim::Network>(clock);
        std::vector<tmex::Rom> roms;
        for (int n = 0; n < chips; ++n) {
            roms.push_back(thermometerRom(n + 1));
            line->add(std::make_shared<tmex::sim::Thermometer>(
                roms.back(), tmex::sim::Thermometer::Power::External, 20.0 + n));
        }
        auto model = std::make_shared<w1model::KernelModel>();
        const uint32_t master = model->addMaster(line);
        model->setSearchCount(master, 0);
        kw::setSystemCalls(std::make_shared<w1model::ModelSystemCalls>(model));
        int bad = 0;
        {
            tmex::client::Session session(0, kPortTypeKernelW1);
            if (!session.started() || session.setup() != kSetupOk)
                return 2;
            const int32_t h = session.handle();
            kw::resetTraffic();
            const long usb = model->usbTransfers(master), slots = model->bitSlots(master),
                       resets = model->resets(master);
            uint8_t slot = 0;
            tmex::sessionCommand(h, nullptr, 0xB4, &slot, 1);
            bad += slot != 0xFF;
            tmex::sessionCommand(h, nullptr, 0x44, nullptr, 0);
            clock->advance(std::chrono::milliseconds(750));
            for (const tmex::Rom &rom : roms) {
                uint8_t pad[9];
                bad += tmex::sessionCommand(h, &rom, 0xBE, pad, sizeof pad) != 1;
                bad += tmex::crc8(pad, 9) != 0;
            }
            const double per = double(chips);
            std::printf("  %-12d %8.2f %6.2f %6.2f %6.1f %6.1f %6.2f\n", chips,
                        double(kw::traffic().requests) / per,
                        double(model->usbTransfers(master) - usb) / per, (14.0 + 9 * chips) / per,
                        double(model->bitSlots(master) - slots) / per, (40.0 + 152 * chips) / per,
                        double(model->resets(master) - resets) / per);
        }
        kw::setSystemCalls(nullptr);
        if (bad)
            return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners manners{
        "kernel-w1-bench",
        "usage: kernel-w1-bench\n"
        "Netlink traffic of one reading on adapter type 20 (the kernel's side modelled),\n"
        "with 1 and 10 chips on the line.\n"
        "  --help, --version   show this, or the version, and exit\n"};
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(manners, argc, argv))
        return *exit;
    if (argc > 1)
        return cmdline::rejectArgument(manners, argv[1]);
    std::printf("Netlink traffic of one reading on adapter type 20 (the kernel's side modelled)\n");
    for (int chips : {1, 10}) {
        auto clock = std::make_shared<tmex::sim::ManualClock>();
        auto line = std::make_shared<tmex::sim::Network>(clock);
        for (int n = 0; n < chips; ++n)
            line->add(std::make_shared<tmex::sim::Thermometer>(
                thermometerRom(n + 1), tmex::sim::Thermometer::Power::External, 20.0 + n));
        auto model = std::make_shared<w1model::KernelModel>();
        model->setSearchCount(model->addMaster(line), 0);  // as the README advises
        kw::setSystemCalls(std::make_shared<w1model::ModelSystemCalls>(model));

        tmex::client::Session session(0, kPortTypeKernelW1);
        if (!session.started() || session.setup() != kSetupOk)
            return 2;
        std::printf("\n%d chip%s on w1_bus_master1:\n", chips, chips == 1 ? "" : "s");
        std::printf("  %-34s %8s %8s %9s %9s %6s\n", "call", "requests", "replies", "bytes out",
                    "bytes in", "USB");
        // The first reading also asks the chip's power; the figures are the second's.
        tmex::client::ReadOptions first;
        first.wait = [&clock](std::chrono::milliseconds wait) { clock->advance(wait); };
        tmex::client::readThermometer(session, thermometerRom(1), first);
        kw::resetTraffic();
        kw::Traffic before = kw::traffic();
        long usbBefore = model->usbTransfers(1);
        const long usbStart = usbBefore;
        const long slotsStart = model->bitSlots(1), resetsStart = model->resets(1);
        tmex::client::ReadOptions options;
        options.wait = [&clock](std::chrono::milliseconds wait) { clock->advance(wait); };
        options.afterCall = [&](ReadStep step, int16_t) {
            const kw::Traffic now = kw::traffic();
            const long usb = model->usbTransfers(1);
            std::printf("  %-34s %8ld %8ld %9ld %9ld %6ld\n", tmex::client::stepName(step),
                        now.requests - before.requests, now.replies - before.replies,
                        now.bytesOut - before.bytesOut, now.bytesIn - before.bytesIn,
                        usb - usbBefore);
            before = now;
            usbBefore = usb;
        };
        const tmex::client::ThermometerReading reading =
            tmex::client::readThermometer(session, thermometerRom(1), options);
        if (reading.outcome != tmex::client::ReadOutcome::Good) {
            std::fprintf(stderr, "kernel-w1-bench: the reading failed: %s\n",
                         tmex::client::describe(reading).c_str());
            return 2;
        }
        const kw::Traffic total = kw::traffic();
        std::printf("  %-34s %8ld %8ld %9ld %9ld %6ld\n", "whole reading", total.requests,
                    total.replies, total.bytesOut, total.bytesIn,
                    model->usbTransfers(1) - usbStart);
        std::printf(
            "  fewest requests the interface allows: %ld (search; reset+select+$44; reset;\n"
            "  reset+select+$BE+nine reads), so %.2fx of it\n",
            kFewestRequests, double(total.requests) / double(kFewestRequests));
        std::printf("  on w1-gpio: %ld time slots and %ld resets\n",
                    model->bitSlots(1) - slotsStart, model->resets(1) - resetsStart);
        session.end();
        kw::setSystemCalls(nullptr);
    }
    const int r = loggerCycles();
    return r ? r : floorCycles();
}
