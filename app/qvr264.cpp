// The program: the main window, the readings window, and the event loop
// until the main window has closed.
#include <QApplication>

#include "app/qvr264u1.h"
#include "app/readings_window.h"

int main(int, char **argv)
{
    // Qt is given the program's name only: the program reads no command line.
    int argcL = 1;
    QApplication appL(argcL, argv);
    // The readings window never closes, so the end comes from the main
    // window's close, not from the last window going.
    QApplication::setQuitOnLastWindowClosed(false);

    int iExitCodeL = 0;
    {
        Tqvr264f1 mainWindowL;
        TReadingsF1 readingsWindowL;
        // exit() rather than quit(): quit() would first ask every window to
        // close, and the readings window refuses.
        QObject::connect(&mainWindowL, &Tqvr264f1::closed, &appL,
                         [] { QCoreApplication::exit(0); });
        mainWindowL.show();
        // Nothing else activates the window where no window manager runs.
        mainWindowL.raise();
        mainWindowL.activateWindow();
        iExitCodeL = QApplication::exec();
    }
    return iExitCodeL;
}
