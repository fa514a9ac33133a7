// The program: the main window, the readings window, and the event loop
// until the main window has closed.
#include <QApplication>

#include "app/display_failure.h"
#include "app/program_run.h"
#include "app/start_options.h"
#include "cmdline/command_line.h"

int main(int argc, char **argv)
{
    TStartOptions optionsL;
    if (std::optional<int> exitL = ParseStartOptions(argc, argv, optionsL))
        return *exitL;
    // Without this Qt ends in an abort with a page about platform plugins.
    if (!boDisplayNamed()) {
        cmdline::complain(cmdline::Manners{"qvr264", ""},
                          "no display to show the window on (DISPLAY, WAYLAND_DISPLAY and "
                          "QT_QPA_PLATFORM are all unset)");
        return 1;
    }
    SetStartOptions(optionsL);
    // Qt is given the program's name only: the options are read above.
    int argcL = 1;
    WatchForDisplayFailure();
    QApplication appL(argcL, argv);
    StopWatchingForDisplayFailure();
    return RunProgram();
}
