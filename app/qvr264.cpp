// The program: the main window, the readings window, and the event loop
// until the main window has closed.
#include <QApplication>

#include "app/program_run.h"

int main(int, char **argv)
{
    // Qt is given the program's name only: the program reads no command line.
    int argcL = 1;
    QApplication appL(argcL, argv);
    return RunProgram();
}
