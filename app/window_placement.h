// Where a window goes on the screen: its usual place, unless that would put
// part of it off the screen's available area (a small screen, a large scale
// factor); then the nearest place on it.
#ifndef APP_WINDOW_PLACEMENT_H
#define APP_WINDOW_PLACEMENT_H

#include <QPoint>
#include <QRect>

class QWidget;

// The top-left corner for `frame` inside `available`, moved as little as
// possible: `frame`'s own corner when it is inside already. A frame wider or
// taller than the area goes to its left or top edge, so the title bar and
// the first controls stay reachable.
QPoint ptKeptInside(const QRect &frame, const QRect &available);

// Moves the top-level `window` to `usual`, or just enough from there to be
// wholly on the screen that holds `usual` (the primary one where none does).
void PlaceOnScreen(QWidget *window, const QPoint &usual);

#endif
