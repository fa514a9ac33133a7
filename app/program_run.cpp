#include "app/program_run.h"

#include <QApplication>

#include "app/program_icon.h"
#include "app/qvr264u1.h"
#include "app/readings_window.h"

int RunProgram()
{
    // The readings window never closes, so the end comes from the main
    // window's close, not from the last window going.
    QApplication::setQuitOnLastWindowClosed(false);
    // Both windows, and their boxes, take it from the application.
    QApplication::setWindowIcon(ProgramIcon());

    Tqvr264f1 mainWindowL;
    TReadingsF1 readingsWindowL;
    // exit() rather than quit(): quit() would first ask every window to
    // close, and the readings window refuses. The loop notices once control
    // is back in it, after a reading that was under way has returned.
    // A start or set-up that failed ends with 1, so a script can tell.
    QObject::connect(&mainWindowL, &Tqvr264f1::closed, &mainWindowL, [&mainWindowL] {
        QCoreApplication::exit(mainWindowL.boStartFailed() ? 1 : 0);
    });
    mainWindowL.show();
    // Nothing else activates the window where no window manager runs.
    mainWindowL.raise();
    mainWindowL.activateWindow();
    return QApplication::exec();
}
