#include "app/window_placement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// A window system's frame is known only once the window is shown, a window
// manager's a moment later: the window is checked again then, with its
// frame, and moved only where the frame would fall off the screen.
constexpr int kWindowManagerFrameDelayMs = 250;

QScreen *screenFor(const QPoint &point)
{
    QScreen *screenL = QGuiApplication::screenAt(point);
    return screenL ? screenL : QGuiApplication::primaryScreen();
}

void KeepFrameOnScreen(QWidget *window)
{
    const QRect frameL = window->frameGeometry();
    QScreen *screenL = screenFor(frameL.topLeft());
    if (!screenL)
        return;
    const QPoint ptL = ptKeptInside(frameL, screenL->availableGeometry());
    if (ptL != frameL.topLeft())
        window->move(ptL);
}

class TFirstShowCheck : public QObject {
public:
    explicit TFirstShowCheck(QWidget *window) : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show) {
            QPointer<QWidget> windowL(static_cast<QWidget *>(watched));
            for (int delayL : {0, kWindowManagerFrameDelayMs})
                QTimer::singleShot(delayL, windowL, [windowL] { KeepFrameOnScreen(windowL); });
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

}  // namespace

QPoint ptKeptInside(const QRect &frame, const QRect &available)
{
    auto along = [](int start, int length, int areaStart, int areaLength) {
        // Past the far edge first, so that a window longer than the area
        // ends at the near one.
        start = std::min(start, areaStart + areaLength - length);
        return std::max(start, areaStart);
    };
    return {along(frame.x(), frame.width(), available.x(), available.width()),
            along(frame.y(), frame.height(), available.y(), available.height())};
}

void PlaceOnScreen(QWidget *window, const QPoint &usual)
{
    window->move(usual);
    KeepFrameOnScreen(window);
    new TFirstShowCheck(window);
}
