// The program's run: both windows, the first activation, and the event loop
// until the main window has closed. Needs the QApplication to exist.
#ifndef APP_PROGRAM_RUN_H
#define APP_PROGRAM_RUN_H

// Returns once the main window has closed and control is back in the event
// loop: 0, or 1 when a session start or port set-up failed.
int RunProgram();

#endif
