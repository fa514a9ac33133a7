// What every binary of the project does with its command line alike:
// --help (to stdout, exit 0), --version (one line, exit 0), an option it
// does not know (exit 2 with a hint), and its own name before its messages.
// Plain C++, so the driver's tools use it as well as the program.
#ifndef CMDLINE_COMMAND_LINE_H
#define CMDLINE_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <string>

namespace cmdline {

// Exit code of a command line the binary cannot use.
inline constexpr int kUsageExit = 2;

struct Manners {
    std::string name;  // the binary's name, which starts each of its messages
    std::string help;  // the --help text, ending in a newline
};

// --help or --version anywhere before a "--": prints the answer to stdout
// and gives 0, the exit code. Otherwise nothing is printed and nothing given.
std::optional<int> answerHelpOrVersion(const Manners &m, int argc, char **argv);

// "<name> <version>", the --version line without its newline.
std::string versionLine(const Manners &m);

// "<name>: <what>" on stderr.
void complain(const Manners &m, const std::string &what);

// "<name>: <what>" and a pointer to --help on stderr; gives kUsageExit.
int usageError(const Manners &m, const std::string &what);

// An argument the binary does not take: "unknown option" where it starts
// with "-", "unexpected argument" otherwise. Gives kUsageExit.
int rejectArgument(const Manners &m, const std::string &arg);

// True for "-" followed by anything but digits: negative numbers are
// arguments, not options.
bool looksLikeOption(const std::string &arg);

// The line of a binary that takes one optional argument, such as a
// benchmark's size: --help and --version answered, a second argument or an
// option refused. Gives the exit code where the binary is done; nothing
// where argv[1], if there is one, is the argument to read.
std::optional<int> answerOrRefuseBeyondOneArgument(const Manners &m, int argc, char **argv);

// The port number a device path given on a command line ("5 /dev/ttyUSB0")
// is opened under; no fixed mapping uses it.
inline constexpr int16_t kDevicePathPort = 32767;

// `text` as a whole number from `least` to `most` (decimal, nothing before
// or after it); nothing where it is none.
std::optional<long> wholeNumber(const std::string &text, long least, long most);

// That one argument as a whole number from `least` to `most`, `fallback`
// where there is none; nothing where argv[1] is no such number.
std::optional<long> wholeNumberArgument(int argc, char **argv, long fallback, long least,
                                        long most);

}  // namespace cmdline

#endif
