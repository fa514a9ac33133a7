// ds2490-usbip: a DS2490 USB 1-Wire bridge with thermometers behind it,
// served over USB/IP on the loopback interface, so the kernel's own ds2490
// and w1_therm drivers can be tried without the hardware (vhci-hcd and
// `usbip attach -r 127.0.0.1 -b 1-1`). Prints "listening" when it is ready,
// then takes commands on standard input (see kManners).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cmdline/command_line.h"
#include "emulators/ds2490_usbip/ds2490_chip.h"
#include "emulators/ds2490_usbip/usbip_server.h"
#include "emulators/network_options/network_options.h"

namespace {

// The program's own messages below repeat the name as literal text, so a rename has to touch them
// too.
const cmdline::Manners kManners{
    "ds2490-usbip",
    "usage: ds2490-usbip [options]\n"
    "A modelled DS2490 USB 1-Wire bridge served over USB/IP on 127.0.0.1 (bus ID 1-1).\n"
    "  --port N             the TCP port (default 3240, the USB/IP port)\n"
    "  --thermometer CHIP   a thermometer behind it, ID[:CELSIUS[:parasite]]; repeatable\n"
    "  --trace              show every transfer on standard error\n"
    "  --help, --version    show this, or the version, and exit\n"
    "commands on standard input, one per line:\n"
    "  counts    one line: the USB transfers the host made so far, by kind\n"
    "  quit\n"};

}  // namespace

int main(int argc, char **argv)
{
    // An engaged result is the exit code. It is returned here, before a network, a chip or a
    // socket exists.
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(kManners, argc, argv))
        return *exit;
    auto network = std::make_shared<tmex::sim::Network>();
    long port = 3240;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // With "--port" as the last word, i + 1 equals argc, this is false, and the "needs a
        // value" branch takes the option.
        const bool hasValue = i + 1 < argc;
        if (arg == "--thermometer" && hasValue) {
            std::string whyNot;
            if (!ds2480b_emulator::addThermometer(*network, argv[++i], whyNot))
                return cmdline::usageError(kManners, whyNot);
        } else if (arg == "--port" && hasValue) {
            // strtol leaves `end` at the first character it could not use, so "32x" is refused at
            // the x. An empty value passes that test but yields 0, which the range test refuses. A
            // number too large for a long saturates and fails the upper bound.
            char *end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 1 || port > 65535)
                return cmdline::usageError(kManners, std::string("not a TCP port: ") + argv[i]);
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--thermometer" || arg == "--port") {
            // Reached only without a value, since the branches above take both options when one
            // follows.
            return cmdline::usageError(kManners, arg + " needs a value");
        } else {
            return cmdline::rejectArgument(kManners, arg);
        }
    }
    // The server keeps a reference to the chip, so the chip is declared first and destroyed last.
    ds2490::Ds2490Chip chip(network);
    ds2490::UsbipServer server(chip, trace);
    std::string whyNot;
    if (!server.listen(uint16_t(port), whyNot)) {
        cmdline::complain(kManners, whyNot);
        return 1;
    }
    // Printed only once the socket listens, and flushed by endl, so a script reading a pipe can
    // attach as soon as it sees the line.
    std::cout << "listening on 127.0.0.1:" << port << " with " << network->chipCount() << " chip(s)"
              << std::endl;
    // Descriptor 0 is standard input; its end stops the server just as "quit" does. The callback
    // runs on the thread that serves the transfers, so reading the counts needs no lock.
    server.run(0, [&](const std::string &line) {
        if (line == "quit")
            return false;
        if (line == "counts") {
            const ds2490::TransferCounts c = chip.counts();
            std::cout << "counts control=" << c.controlRequests << " status=" << c.statusReads
                      << " bulk-out=" << c.bulkOut << " bulk-in=" << c.bulkIn << std::endl;
        } else if (!line.empty()) {
            std::cerr << "ds2490-usbip: unknown command \"" << line << "\"\n";
        }
        return true;
    });
    return 0;
}
