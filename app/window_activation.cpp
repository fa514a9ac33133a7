#include "app/window_activation.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> g_lastActiveWindow;
}

bool NoteWindowActivated(QWidget *w)
{
    const bool boChangedL = g_lastActiveWindow.data() != w;
    g_lastActiveWindow = w;
    return boChangedL;
}

void ForgetWindowActivations()
{
    g_lastActiveWindow.clear();
}
