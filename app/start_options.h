// The program's command line: --help, --version, and the port to start on
// instead of the settings file's.
#ifndef APP_START_OPTIONS_H
#define APP_START_OPTIONS_H

#include <optional>

#include <QString>

struct TStartOptions {
    std::optional<QString> sAdapterType;  // --adapter-type T
    std::optional<QString> sPortNum;      // --port N
};

// Reads argv. Gives an exit code when the program is to end at once
// (--help, --version: 0; a command line it cannot use: 2, said on stderr).
// Needs no QCoreApplication.
std::optional<int> ParseStartOptions(int argc, char **argv, TStartOptions &options);

// The options the main window's creation applies after the settings load.
void SetStartOptions(const TStartOptions &options);
const TStartOptions &StartOptions();

// True where a window can be shown: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set.
bool boDisplayNamed();

#endif
