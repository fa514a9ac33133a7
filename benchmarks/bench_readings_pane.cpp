// Prints what a line costs in the program's own readings pane: real windows,
// real readings on the built-in demo network with "Show Raw Values" checked
// (two lines a reading), the window painted between lines as it is while a
// reading pauses. Heap bytes per line, time per reading at the start and at
// the end of the run, and the lines the pane holds.
#include <malloc.h>

#include <climits>
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "cmdline/command_line.h"

namespace {

// Large blocks, such as a long pane's text, come from mmap and count too.
size_t uHeapBytes()
{
    const struct mallinfo2 infoL = mallinfo2();
    return infoL.uordblks + infoL.hblkhd;
}

constexpr char kDemoThermometer[] = "8300.0007.5A3C.2128";

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners mannersL{
        "bench_readings_pane",
        "usage: bench_readings_pane [lines]\n"
        "Prints the heap a line costs in the program's own readings pane (default\n"
        "100000 lines, at least 20).\n"
        "  --help, --version   show this, or the version, and exit\n"};
    if (std::optional<int> exitL = cmdline::answerOrRefuseBeyondOneArgument(mannersL, argc, argv))
        return *exitL;
    const std::optional<long> linesL =
        cmdline::wholeNumberArgument(argc, argv, 100000, 20, INT_MAX);
    if (!linesL)
        return cmdline::usageError(mannersL,
                                   std::string("lines are a number from 20 up, not ") + argv[1]);
    const int iLinesL = int(*linesL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argcL = 1;
    QApplication appL(argcL, argv);

    Tqvr264f1 mainWindowL;
    TReadingsF1 readingsWindowL;
    mainWindowL.show();
    mainWindowL.activateWindow();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    mainWindowL.ePortNum->setText(QStringLiteral("99"));
    mainWindowL.eAdapterType->setText(QStringLiteral("99"));
    mainWindowL.eChipID0->setText(QLatin1String(kDemoThermometer));
    mainWindowL.eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("0"));
    mainWindowL.cbShowRawValues->setChecked(true);
    QPlainTextEdit *paneL = readingsWindowL.meReadings;

    const int iReadingsL = iLinesL / 2;
    const int iTenthL = std::max(1, iReadingsL / 10);
    const int iBlocksBeforeL = paneL->blockCount();
    const size_t uHeapBeforeL = uHeapBytes();
    double dFirstL = 0;
    double dLastL = 0;
    for (int iDone = 0; iDone < iReadingsL; iDone += iTenthL) {
        QElapsedTimer timerL;
        timerL.start();
        const int iCountL = std::min(iTenthL, iReadingsL - iDone);
        for (int i = 0; i < iCountL; ++i)
            mainWindowL.TakeAndDisplayReading();
        const double dMicrosL = double(timerL.nsecsElapsed()) / 1000.0 / iCountL;
        if (iDone == 0)
            dFirstL = dMicrosL;
        dLastL = dMicrosL;
    }
    QCoreApplication::processEvents();
    const int iNewLinesL = paneL->blockCount() - iBlocksBeforeL;
    if (iNewLinesL != 2 * iReadingsL) {
        std::fprintf(stderr, "bench_readings_pane: %d readings gave %d lines, not %d\n", iReadingsL,
                     iNewLinesL, 2 * iReadingsL);
        return 1;
    }
    std::printf(
        "readings pane  lines %6d  heap %6.0f bytes/line  first tenth %7.1f us/reading"
        "  last tenth %7.1f us/reading\n",
        iNewLinesL, double(uHeapBytes() - uHeapBeforeL) / iNewLinesL, dFirstL, dLastL);
    return 0;
}
