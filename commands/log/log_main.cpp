// qvr264-log: every thermometer on a 1-Wire network, read in cycles, one
// line per chip to a file or standard output, and on request to an MQTT
// broker. --help lists the options.
#include <cstdio>

#include "cmdline/command_line.h"
#include "commands/log/log_options.h"
#include "commands/log/logger_run.h"

int main(int argc, char **argv)
{
    // --help, --version and a bad option, in the manner of the other commands.
    const cmdline::Manners manners{"qvr264-log", qvr264log::kLogUsage};
    if (std::optional<int> exit = cmdline::answerHelpOrVersion(manners, argc, argv))
        return *exit;
    qvr264log::LogOptions options;
    std::string whyNot;
    if (!qvr264log::parseLogOptions(argc, argv, options, whyNot))
        return cmdline::usageError(manners, whyNot);
    return qvr264log::runLogger(options);
}
