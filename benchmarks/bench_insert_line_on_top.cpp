// Prints what one prepended line costs in a long pane: time per line at the
// start and at the end of the run (equal when prepending is linear) and heap
// bytes per line, with the pane's undo history on and off (the program's lines
// leave none either way).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include "cmdline/command_line.h"
#include "common/widgets/smallhelpers.h"

namespace {

// Large blocks (the pane's text, the undo history's list) come from mmap;
// they count too.
size_t uHeapBytes()
{
    const struct mallinfo2 infoL = mallinfo2();
    return infoL.uordblks + infoL.hblkhd;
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
        const double dMicrosPerLineL = double(timerL.nsecsElapsed()) / 1000.0 / iBatchL;
        if (iBatch == 0)
            dFirstL = dMicrosPerLineL;
        dLastL = dMicrosPerLineL;
    }
    QCoreApplication::processEvents();
    const double dBytesPerLineL = double(uHeapBytes() - uHeapBeforeL) / double(iBatchL * 10);
    std::printf(
        "undo %-3s  lines %6d  first tenth %6.1f us/line  last tenth %6.1f us/line"
        "  heap %6.0f bytes/line\n",
        boUndo ? "on" : "off", iBatchL * 10, dFirstL, dLastL, dBytesPerLineL);
}

}  // namespace

const cmdline::Manners kManners{
    "bench_insert_line_on_top",
    "usage: bench_insert_line_on_top [lines]\n"
    "Times lines prepended to a long message pane (default 20000), with the\n"
    "document's undo history on and off, and prints time and heap per line.\n"
    "  --help, --version   show this, or the version, and exit\n"};

int main(int argc, char **argv)
{
    if (std::optional<int> exitL = cmdline::answerOrRefuseBeyondOneArgument(kManners, argc, argv))
        return *exitL;
    const std::optional<long> linesL = cmdline::wholeNumberArgument(argc, argv, 20000, 10, INT_MAX);
    if (!linesL)
        return cmdline::usageError(kManners,
                                   std::string("lines are a number from 10 up, not ") + argv[1]);
    const int iLinesL = int(*linesL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each run in a process of its own, so one run's freed heap does not
    // flatter the next one's figure. The application is made in the child:
    // Qt does not survive a fork once it is running.
    int iExitL = 0;
    for (const bool boUndoL : {true, false}) {
        std::fflush(stdout);
        const pid_t pidL = ::fork();
        if (pidL < 0) {
            std::perror("bench_insert_line_on_top: fork");
            return 1;
        }
        if (pidL == 0) {
            {
                QApplication appL(argc, argv);
                Run(iLinesL, boUndoL);
            }
            std::fflush(stdout);
            ::_exit(0);
        }
        int iStatusL = 0;
        pid_t waitedL;
        while ((waitedL = ::waitpid(pidL, &iStatusL, 0)) < 0 && errno == EINTR) {
        }
        if (waitedL < 0 || !WIFEXITED(iStatusL) || WEXITSTATUS(iStatusL) != 0) {
            if (waitedL < 0)
                std::perror("bench_insert_line_on_top: waitpid");
            else if (WIFSIGNALED(iStatusL))
                std::fprintf(stderr,
                             "bench_insert_line_on_top: the run with undo %s died of"
                             " signal %d\n",
                             boUndoL ? "on" : "off", WTERMSIG(iStatusL));
            else
                std::fprintf(stderr,
                             "bench_insert_line_on_top: the run with undo %s exited"
                             " with %d\n",
                             boUndoL ? "on" : "off", WEXITSTATUS(iStatusL));
            iExitL = 1;
        }
    }
    return iExitL;
}
