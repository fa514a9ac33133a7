// qvr264-log: every thermometer on a 1-Wire network, read in cycles, one
// line per chip to a file or standard output, and on request to an MQTT
// broker. --help lists the options.
#include <cstdio>

#include "log_options.h"
#include "logger_run.h"

namespace {

// --help, --version and a bad option, in the manner of the other commands.
bool commandLineManners(const qvr264log::LogOptions &options, bool parsed,
                        const std::string &whyNot, int &status)
{
    if (!parsed) {
        std::fprintf(stderr, "qvr264-log: %s\n", whyNot.c_str());
        status = 2;
        return true;
    }
    if (options.help) {
        std::fputs(qvr264log::kLogUsage, stdout);
        status = 0;
        return true;
    }
    if (options.version) {
        std::printf("qvr264-log %s\n", QVR264_VERSION);
        status = 0;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    qvr264log::LogOptions options;
    std::string whyNot;
    const bool parsed = qvr264log::parseLogOptions(argc, argv, options, whyNot);
    int status = 0;
    if (commandLineManners(options, parsed, whyNot, status))
        return status;
    return qvr264log::runLogger(options);
}
