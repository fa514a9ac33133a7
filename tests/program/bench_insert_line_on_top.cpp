// Prints what one prepended line costs in a long pane: time per line at the
// start and at the end of the run (equal when prepending is linear) and heap
// bytes per line, with the document's undo history on and off.
#include "common/smallhelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <cstdio>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

size_t uHeapBytes()
{
    return mallinfo2().uordblks;
}

void Run(int iLines, bool boUndo)
{
    QPlainTextEdit paneL;
    paneL.setReadOnly(true);
    paneL.setUndoRedoEnabled(boUndo);
    paneL.setPlainText(QStringLiteral("meReadings"));
    paneL.resize(500, 300);
    paneL.show();
    QCoreApplication::processEvents();
    const QString sLineL =
        QStringLiteral("    25.06 degrees C: ~******************                       ~");
    const int iBatchL = iLines / 10;
    const size_t uHeapBeforeL = uHeapBytes();
    double dFirstL = 0;
    double dLastL = 0;
    for (int iBatch = 0; iBatch < 10; ++iBatch) {
        QElapsedTimer timerL;
        timerL.start();
        for (int i = 0; i < iBatchL; ++i)
            InsertLineOnTop(&paneL, sLineL);
        const double dMicrosPerLineL = timerL.nsecsElapsed() / 1000.0 / iBatchL;
        if (iBatch == 0)
            dFirstL = dMicrosPerLineL;
        dLastL = dMicrosPerLineL;
    }
    QCoreApplication::processEvents();
    const double dBytesPerLineL =
        double(uHeapBytes() - uHeapBeforeL) / double(iBatchL * 10);
    std::printf("undo %-3s  lines %6d  first tenth %6.1f us/line  last tenth %6.1f us/line"
                "  heap %6.0f bytes/line\n",
                boUndo ? "on" : "off", iBatchL * 10, dFirstL, dLastL, dBytesPerLineL);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication appL(argc, argv);
    const int iLinesL = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;
    // Each run in a process of its own, so one run's freed heap does not
    // flatter the next one's figure.
    for (const bool boUndoL : {true, false}) {
        std::fflush(stdout);
        const pid_t pidL = ::fork();
        if (pidL == 0) {
            Run(iLinesL, boUndoL);
            std::fflush(stdout);
            ::_exit(0);
        }
        int iStatusL = 0;
        ::waitpid(pidL, &iStatusL, 0);
    }
    return 0;
}
