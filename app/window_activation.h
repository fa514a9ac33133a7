// Which of the program's two windows was the last to become active. The main
// window counts an activation only when it comes back from the readings
// window (or at the very first one): a return from another application, or
// from one of the program's own message boxes, finds itself still the last
// active of the two and is no activation.
#ifndef APP_WINDOW_ACTIVATION_H
#define APP_WINDOW_ACTIVATION_H

class QWidget;

// Records that `w` became the application's active window. True when the
// last of the program's windows to be active before it was another one, or
// none.
bool NoteWindowActivated(QWidget *w);

// Forgets the record: the next activation of any window counts.
void ForgetWindowActivations();

#endif
