#include "app/start_options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>

#include "app/adapter_type_help.h"
#include "cmdline/command_line.h"
#include "common/text/str_to_int.h"
#include "settings/settings_location.h"

namespace {

TStartOptions gStartOptions;

const char kHelpHead[] =
    "usage: qvr264 [--adapter-type T] [--port N]\n"
    "Reads one DS18B20 1-Wire thermometer and shows each reading with a bar graph.\n"
    "\n"
    "  --adapter-type T   start on adapter type T instead of the settings file's:\n";
const char kHelpOptions[] =
    "  --port N           start on port number N instead of the settings file's\n"
    "  --help             show this and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Values given here are saved at close like values typed into the window.\n"
    "A port that fails to open is not saved: the close keeps the port that last\n"
    "worked.\n"
    "\n"
    "Adapter types:\n";

std::string HelpText()
{
    // The settings path comes from the executable's folder, which only an
    // application object knows; one without a display will do.
    std::string sPathL;
    if (QCoreApplication::instance()) {
        sPathL = sSettingsFilePath().toStdString();
    } else {
        static char sNameL[] = "qvr264";
        static char *argvL[] = {sNameL, nullptr};
        int argcL = 1;
        QCoreApplication appL(argcL, argvL);
        sPathL = sSettingsFilePath().toStdString();
    }
    return std::string(kHelpHead) + kAdapterTypeShortList + "\n" + kHelpOptions
           + kAdapterTypeHelpList + "\nSettings file: " + sPathL + "\n";
}

}  // namespace

std::optional<int> ParseStartOptions(int argc, char **argv, TStartOptions &options)
{
    const cmdline::Manners mannersL{"qvr264", ""};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
    }
    if (std::optional<int> exitL = cmdline::answerHelpOrVersion(mannersL, argc, argv))
        return exitL;
    for (int i = 1; i < argc; ++i) {
        const std::string sArgL = argv[i];
        std::optional<QString> *targetL = nullptr;
        std::string sNameL;
        for (const char *opt : {"--adapter-type", "--port"}) {
            if (sArgL == opt || sArgL.rfind(std::string(opt) + "=", 0) == 0) {
                targetL =
                    std::strcmp(opt, "--port") == 0 ? &options.sPortNum : &options.sAdapterType;
                sNameL = opt;
            }
        }
        if (!targetL)
            return cmdline::rejectArgument(mannersL, sArgL);
        std::string sValueL;
        if (sArgL.size() > sNameL.size()) {
            sValueL = sArgL.substr(sNameL.size() + 1);
        } else if (i + 1 < argc) {
            sValueL = argv[++i];
        } else {
            return cmdline::usageError(mannersL, sNameL + " needs a number");
        }
        // The same numbers the window's box takes.
        int32_t liValueL = 0;
        const QString sTextL = QString::fromLocal8Bit(sValueL.c_str());
        if (!TryDecStrToInt(sTextL, liValueL))
            return cmdline::usageError(mannersL,
                                       sNameL + " takes a whole number, not \"" + sValueL + "\"");
        *targetL = sTextL.trimmed();
    }
    return std::nullopt;
}

void SetStartOptions(const TStartOptions &options)
{
    gStartOptions = options;
}

const TStartOptions &StartOptions()
{
    return gStartOptions;
}

bool boDisplayNamed()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}
