// Soak benchmark: the program's repeat mode on the simulated network, driven
// as fast as it goes (conversion allowance 0 ms, repeat interval 0 ms, a
// clock that has every conversion finished at once). Prints readings per
// second, the resident memory per 1,000 readings and the open file
// descriptors, block by block: first with the readings pane growing as it
// does for a user, then with the pane emptied after every block, which
// leaves only what the program itself holds on to. The threads and file
// descriptors that come in the first blocks are the pooled threads Qt's
// raster painter starts to fill large areas (an event descriptor each), at
// most one per core.
//   bench_soak_repeat [readings per phase, default 10000]
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "cmdline/command_line.h"
#include "tests/support/gui/program_fixture.h"
#include "tests/support/resident_memory.h"
#include "tmexdriver/sim/sim_link.h"

namespace {

constexpr int kBlock = 1000;

double dResidentMiB()
{
    return double(residentKiB()) / 1024.0;
}

// The open file descriptors and what each one is.
QStringList slOpenFds()
{
    QStringList fdsL;
    const QDir dirL(QStringLiteral("/proc/self/fd"));
    for (const QString &fdL :
         dirL.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        // The listing's own descriptor is closed by now and names nothing.
        const QString sTargetL = QFileInfo(dirL.filePath(fdL)).symLinkTarget();
        if (!sTargetL.isEmpty())
            fdsL << fdL + QStringLiteral(" -> ") + sTargetL;
    }
    return fdsL;
}

int iThreads()
{
    return int(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

// Good readings so far: one line each in the readings pane, above the line
// the pane starts with.
int iReadings(const TReadingsF1 &readings, int emptied)
{
    return readings.meReadings->blockCount() - 1 + emptied;
}

}  // namespace

int main(int argc, char **argv)
{
    const cmdline::Manners mannersL{
        "bench_soak_repeat",
        "usage: bench_soak_repeat [readings per phase]\n"
        "Soak benchmark of repeat mode (default 10000 readings per phase): readings per\n"
        "second, memory per 1,000 readings and open descriptors.\n"
        "  --help, --version   show this, or the version, and exit\n"};
    if (std::optional<int> exitL = cmdline::answerOrRefuseBeyondOneArgument(mannersL, argc, argv))
        return *exitL;
    const std::optional<long> perPhaseL =
        cmdline::wholeNumberArgument(argc, argv, 10000, kBlock, 100000000);
    if (!perPhaseL)
        return cmdline::usageError(mannersL, "give at least " + std::to_string(kBlock)
                                                 + " readings per phase");
    const int iPerPhaseL = int(*perPhaseL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication appL(argc, argv);
    // The network the window tests use, without the seam's call records,
    // which would grow with every call.
    tmex::sim::setPortNetwork(99, gui_test::makeTestNetwork(25.0625));

    // Made as the program makes them; never closed, so no settings are saved.
    auto *formL = new Tqvr264f1;
    auto *readingsL = new TReadingsF1;
    formL->eChipID0->setText(QString::fromLatin1(gui_test::kB20Id));
    formL->eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("0"));
    formL->cbShowRawValues->setChecked(false);
    formL->show();
    formL->activateWindow();
    QApplication::setActiveWindow(formL);
    QElapsedTimer startL;
    startL.start();
    while (formL->meMsgs->blockCount() < 2 && startL.elapsed() < 5000)
        QCoreApplication::processEvents();
    if (formL->meMsgs->blockCount() < 2) {
        std::fprintf(stderr, "bench_soak_repeat: the main window was never activated\n");
        return 2;
    }
    formL->buReadRepeatedlyToggle->click();
    formL->tiReadRepeatedly->setInterval(0);
    const int iFailureLinesL = formL->meMsgs->blockCount();

    std::printf("%-12s %8s %12s %10s %16s %8s %8s\n", "phase", "readings", "readings/s", "RSS MiB",
                "RSS KiB/1000", "open fds", "threads");
    int iEmptiedL = 0;
    QStringList lastFdsL = slOpenFds();
    for (int iPhaseL = 0; iPhaseL < 2; ++iPhaseL) {
        const bool boEmptyL = iPhaseL == 1;
        double dLastRssL = dResidentMiB();
        for (int iDoneL = 0; iDoneL < iPerPhaseL; iDoneL += kBlock) {
            const int iTargetL = iReadings(*readingsL, iEmptiedL) + kBlock;
            QElapsedTimer blockL;
            blockL.start();
            while (iReadings(*readingsL, iEmptiedL) < iTargetL) {
                QCoreApplication::processEvents();
                if (formL->meMsgs->blockCount() != iFailureLinesL) {
                    std::fprintf(stderr, "bench_soak_repeat: a reading failed: %s\n",
                                 qPrintable(formL->meMsgs->document()->firstBlock().text()));
                    return 1;
                }
            }
            const double dSecondsL = double(blockL.nsecsElapsed()) / 1e9;
            if (boEmptyL) {
                iEmptiedL += readingsL->meReadings->blockCount() - 1;
                readingsL->meReadings->setPlainText(QStringLiteral("meReadings"));
            }
            const double dRssL = dResidentMiB();
            const QStringList fdsL = slOpenFds();
            std::printf("%-12s %8d %12.0f %10.1f %16.0f %8d %8d\n",
                        boEmptyL ? "pane emptied" : "pane grows", iTargetL, kBlock / dSecondsL,
                        dRssL, (dRssL - dLastRssL) * 1024.0, int(fdsL.size()), iThreads());
            // Say which descriptors came, so a leak names itself.
            for (const QString &fdL : fdsL) {
                if (!lastFdsL.contains(fdL))
                    std::printf("    new descriptor %s\n", qPrintable(fdL));
            }
            lastFdsL = fdsL;
            std::fflush(stdout);
            dLastRssL = dRssL;
        }
    }
    formL->buReadRepeatedlyToggle->click();
    delete readingsL;
    delete formL;
    return 0;
}
