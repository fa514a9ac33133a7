// ds2480b-emulator: an emulated DS2480B serial 1-Wire adapter on a
// pseudo-terminal, so the serial path can be tried without hardware.
// Prints the terminal's path on the first line of standard output, then
// takes commands on standard input (see kManners).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cmdline/command_line.h"
#include "emulators/ds2480b/pty_emulator.h"
#include "emulators/network_options/network_options.h"

using namespace ds2480b_emulator;

namespace {

// Handed to every usage error, complaint and rejected argument below. The text drives no parsing:
// a new option also needs its branch in main, and one that takes a value its place in the list of
// such options there.
const cmdline::Manners kManners{
    "ds2480b-emulator",
    "usage: ds2480b-emulator [options]\n"
    "An emulated DS2480B serial 1-Wire adapter on a pseudo-terminal; prints its path.\n"
    "  --network N          the chips of simulated port N (96-99; default 99)\n"
    "  --thermometer CHIP   a thermometer instead, ID[:CELSIUS[:parasite]]; repeatable\n"
    "  --empty              no chips at all\n"
    "  --shorted            the 1-Wire line is shorted\n"
    "  --link PATH          also reachable as PATH (a symbolic link)\n"
    "  --real-timing        9600 baud byte times and 1-Wire slot times\n"
    "  --usb-latency MS     replies held MS ms, as by a USB-serial chip's latency timer\n"
    "  --fault F            start with fault F: none, mute, garbage, short\n"
    "  --trace              show every byte received and sent on standard error\n"
    "  --help, --version    show this, or the version, and exit\n"
    "commands on standard input, one per line:\n"
    "  none | mute | garbage | short    answer normally, not at all, wrongly, too little\n"
    "  unplug | replug                  the adapter goes away, comes back\n"
    "  quit\n"};

int usageError(const std::string &what)
{
    return cmdline::usageError(kManners, what);
}

// A whole decimal number from `least` to `most`, nothing before or after it.
bool numberInRange(const char *text, long least, long most, long &value)
{
    char *end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // No digits at all, as in an empty string, leaves `end` at `text`; trailing characters, as in
    // "12x", leave it short of the terminator. `value` is written only on success.
    if (end == text || *end != '\0' || errno == ERANGE || v < least || v > most)
        return false;
    value = v;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    PtyEmulator::Options options;
    std::shared_ptr<tmex::sim::Network> network;
    bool custom = false, builtIn = false, shorted = false;
    Fault fault = Fault::None;
    // Only the first call makes a network, so repeated --thermometer options add to the same one,
    // and --empty is this call with nothing added.
    auto ownNetwork = [&]() {
        if (!custom)
            network = std::make_shared<tmex::sim::Network>();
        custom = true;
    };
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(kManners, argc, argv))
        return *exit;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // When false, an option that takes a value falls through to the last branch, which reports
        // the value as missing.
        const bool hasValue = i + 1 < argc;
        if (arg == "--network" && hasValue) {
            long port = 0;
            // The range keeps the cast from wrapping: 65635 would otherwise become 99 and pick a
            // real network. A null result means there is no such port.
            if (!numberInRange(argv[++i], INT16_MIN, INT16_MAX, port)
                || !(network = tmex::sim::makeBuiltInNetwork(int16_t(port))))
                return usageError(std::string("no built-in network ") + argv[i]);
            builtIn = true;
        } else if (arg == "--thermometer" && hasValue) {
            ownNetwork();
            std::string whyNot;
            if (!addThermometer(*network, argv[++i], whyNot))
                return usageError(whyNot);
        } else if (arg == "--empty") {
            ownNetwork();
        } else if (arg == "--shorted") {
            shorted = true;
        } else if (arg == "--link" && hasValue) {
            options.linkPath = argv[++i];
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--usb-latency" && hasValue) {
            long ms = 0;
            // 0 is allowed and means no hold: the emulator delays replies only for a latency above
            // zero.
            if (!numberInRange(argv[++i], 0, 1000, ms))
                return usageError(std::string("the USB latency is 0 to 1000 ms, not ") + argv[i]);
            options.usbLatency = std::chrono::milliseconds(ms);
        } else if (arg == "--real-timing") {
            options.realTiming = true;
        } else if (arg == "--fault" && hasValue) {
            if (!faultFromName(argv[++i], fault))
                return usageError(std::string("no such fault: ") + argv[i]);
        } else if (!cmdline::looksLikeOption(arg)) {
            return cmdline::rejectArgument(kManners, arg);
        } else {
            // Reached by an unknown option, or by a known one that came last without its value.
            for (const char *takesValue :
                 {"--network", "--thermometer", "--link", "--usb-latency", "--fault"})
                if (arg == takesValue)
                    return usageError(arg + " needs a value");
            return cmdline::rejectArgument(kManners, arg);
        }
        // Either would silently take the place of the other's chips.
        if (builtIn && custom)
            return usageError("--network cannot be combined with --thermometer or --empty");
    }
    if (!network)
        network = tmex::sim::makeBuiltInNetwork(99);
    // Applied after all options are read, so --shorted works wherever it stands and on the default
    // network too.
    if (shorted)
        network->setShorted(true);

    PtyEmulator emulator(network, options);
    // Set before the thread starts, so even the first byte from a program meets the fault.
    emulator.setFault(fault);
    std::string whyNot;
    if (!emulator.start(whyNot)) {
        cmdline::complain(kManners, whyNot);
        return 1;
    }
    // endl flushes, so a script reading a pipe gets the path at once; the remark for people goes
    // to standard error to keep this output easy to parse.
    std::cout << emulator.path() << std::endl;
    std::cerr << "DS2480B emulator on " << emulator.terminalPath() << " with "
              << network->chipCount() << " chip(s); try: qvr264-scan with adapter type 5\n";

    std::string line;
    // End of input stops the emulator just as "quit" does.
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        Fault f;
        if (line == "quit")
            break;
        if (faultFromName(line, f)) {
            emulator.setFault(f);
        } else if (line == "unplug") {
            emulator.unplug();
        } else if (line == "replug") {
            // This opens a new terminal, whose path may differ when there is no link, so the path
            // is printed again, ahead of the "ok" line.
            if (!emulator.replug(whyNot)) {
                cmdline::complain(kManners, whyNot);
                return 1;
            }
            std::cout << emulator.path() << std::endl;
        } else {
            std::cerr << "ds2480b-emulator: unknown command \"" << line << "\"\n";
            // Skips the "ok", which thus confirms only commands that were carried out.
            continue;
        }
        std::cout << "ok " << line << std::endl;
    }
    // Joins the answering thread, then closes the terminal and removes the link.
    emulator.stop();
    return 0;
}
