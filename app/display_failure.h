// Qt ends a program whose display it cannot reach (DISPLAY naming no X
// server, say) with an abort and a page about platform plugins. While the
// application object is made, this says it in one line and exits 1 instead.
#ifndef APP_DISPLAY_FAILURE_H
#define APP_DISPLAY_FAILURE_H

// Watches Qt's messages from now on.
void WatchForDisplayFailure();

// Gives Qt's messages back to the handler there was before.
void StopWatchingForDisplayFailure();

#endif
