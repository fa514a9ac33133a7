// The program's run: both windows, the first activation, and the event loop
// until the main window has closed. Needs the QApplication to exist.
#ifndef APP_PROGRAM_RUN_H
#define APP_PROGRAM_RUN_H

// Returns the event loop's exit code once the main window has closed and
// control is back in the event loop.
int RunProgram();

#endif
