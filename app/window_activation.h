// When the main window's activation counts: each time it becomes the active
// window coming from another of the program's own windows (the readings
// window, any of its message boxes) and at its very first activation. A
// return from another application finds the main window still the last of
// the program's windows to be active and is no activation.
#ifndef APP_WINDOW_ACTIVATION_H
#define APP_WINDOW_ACTIVATION_H

#include <functional>

class QWidget;

// Calls `onActivation` each time `main` becomes active in a way that counts,
// after Qt has finished activating it. The watch lives as long as `main`.
void WatchActivations(QWidget *main, std::function<void()> onActivation);

#endif
