#include "cmdline/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdline/version.h"

namespace cmdline {

std::optional<int> answerHelpOrVersion(const Manners &m, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(m.help.c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", versionLine(m).c_str());
            return 0;
        }
    }
    return std::nullopt;
}

std::string versionLine(const Manners &m)
{
    return m.name + " " + kProjectVersion;
}

void complain(const Manners &m, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", m.name.c_str(), what.c_str());
}

int usageError(const Manners &m, const std::string &what)
{
    complain(m, what);
    std::fprintf(stderr, "Try '%s --help' for what it takes.\n", m.name.c_str());
    return kUsageExit;
}

int rejectArgument(const Manners &m, const std::string &arg)
{
    return usageError(m, (looksLikeOption(arg) ? "unknown option " : "unexpected argument ") + arg);
}

bool looksLikeOption(const std::string &arg)
{
    return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

std::optional<int> answerOrRefuseBeyondOneArgument(const Manners &m, int argc, char **argv)
{
    if (std::optional<int> exit = answerHelpOrVersion(m, argc, argv))
        return exit;
    if (argc > 2 || (argc > 1 && looksLikeOption(argv[1])))
        return rejectArgument(m, argv[argc > 2 ? 2 : 1]);
    return std::nullopt;
}

std::optional<long> wholeNumber(const std::string &text, long least, long most)
{
    char *end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || number < least || number > most)
        return std::nullopt;
    return number;
}

std::optional<long> wholeNumberArgument(int argc, char **argv, long fallback, long least, long most)
{
    if (argc < 2)
        return fallback;
    return wholeNumber(argv[1], least, most);
}

}  // namespace cmdline
