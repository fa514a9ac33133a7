#include "app/window_activation.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Sees every window of the application become active, boxes included,
// since it watches the application rather than the two windows.
class ActivationWatch : public QObject {
public:
    ActivationWatch(QWidget *main, std::function<void()> onActivation)
        : QObject(main), main_(main), onActivation_(std::move(onActivation))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::WindowActivate || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        // Qt hands the event on to every widget of the window; menus and
        // tips take no activation of their own.
        if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            return false;
        const bool boReturnL = w == main_ && lastActive_.data() != main_;
        lastActive_ = w;
        if (boReturnL) {
            // The handler may show a modal box and close the window: it runs
            // once Qt is done with this activation.
            QMetaObject::invokeMethod(this, onActivation_, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *main_;
    QPointer<QWidget> lastActive_;
    std::function<void()> onActivation_;
};

}  // namespace

void WatchActivations(QWidget *main, std::function<void()> onActivation)
{
    new ActivationWatch(main, std::move(onActivation));
}
