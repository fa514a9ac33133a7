#include "app/display_failure.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler gPreviousHandler = nullptr;
// The platform plugin's messages, held back until it is known whether the
// application started: the first says why it did not.
struct THeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<THeldMessage> gHeld;

void Pass(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (gPreviousHandler)
        gPreviousHandler(type, context, msg);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, msg)));
}

void Watch(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const bool boPlatformL = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        const QString sWhyL =
            gHeld.isEmpty() ? msg.section(QLatin1Char('\n'), 0, 0) : gHeld.first().text;
        std::fprintf(stderr, "qvr264: cannot show the window: %s\n", qPrintable(sWhyL));
        _exit(1);
    }
    if (boPlatformL) {
        gHeld.append({type, QByteArray(context.category), msg});
        return;
    }
    Pass(type, context, msg);
}

}  // namespace

void WatchForDisplayFailure()
{
    gPreviousHandler = qInstallMessageHandler(Watch);
}

void StopWatchingForDisplayFailure()
{
    qInstallMessageHandler(gPreviousHandler);
    // It started: what the plugin said is said after all.
    for (const THeldMessage &m : std::as_const(gHeld)) {
        const QMessageLogContext contextL(nullptr, 0, nullptr, m.category.constData());
        Pass(m.type, contextL, m.text);
    }
    gHeld.clear();
}
