// End to end: the program's own window and reading code, headless, on
// adapter type 20 (a kernel 1-Wire master, the kernel played by its model)
// gives the same reading lines as on the simulated network, with the
// kernel's own search running between any two of its messages.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/gui/program_actions.h"
#include "tests/gui/program_fixture.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/kernel_w1/system_calls.h"
#include "tmexdriver/network/rom_names.h"
#include "tools/kernel_w1_model/kernel_model.h"
#include "tools/kernel_w1_model/model_system_calls.h"

using namespace gui_test;
using tmex::seam::Function;

namespace {

struct KernelInstalled {
    std::shared_ptr<w1model::KernelModel> model = std::make_shared<w1model::KernelModel>();
    KernelInstalled()
    {
        tmex::kernel_w1::setSystemCalls(std::make_shared<w1model::ModelSystemCalls>(model));
    }
    ~KernelInstalled() { tmex::kernel_w1::setSystemCalls(nullptr); }
};

}  // namespace

class TestKernelW1Program : public QObject {
    Q_OBJECT

private slots:
    void sameReadingLinesAsOnTheSimulatedNetwork_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<bool>("showRaw");
        QTest::newRow("25.0625, raw values shown") << 25.0625 << true;
        QTest::newRow("-10.125") << -10.125 << false;
    }
    void sameReadingLinesAsOnTheSimulatedNetwork()
    {
        QFETCH(double, celsius);
        QFETCH(bool, showRaw);
        KernelInstalled kernel;
        // A third thermometer that the kernel's search finds last, so the
        // search leaves it, not ours, selected.
        auto kernelLine = makeTestNetwork(celsius);
        tmex::Rom last{};
        tmex::romFromChipId(kB20Id, last);
        last[1] |= 0x02;
        last[7] = tmex::crc8(last.data(), 7);
        kernelLine->add(std::make_shared<tmex::sim::Thermometer>(
            last, tmex::sim::Thermometer::Power::External, 30.0));
        kernel.model->addMaster(kernelLine);
        kernel.model->setSearchBeforeEachRequest(true);
        ProgramFixture fx;
        tmex::seam::useNetwork(99, makeTestNetwork(celsius));
        fx.start();
        fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
        fx.form->cbShowRawValues->setChecked(showRaw);

        QStringList messages;
        const QStringList simulated = readingLines(fx, messages);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QCOMPARE(simulated.size(), showRaw ? 2 : 1);

        fx.mark();
        usePort(fx, kPortTypeKernelW1, 0);
        QCOMPARE(callsOf(fx.callsSinceMark(), Function::TMSetup).back().result, 1);
        for (int i = 0; i < 2; ++i) {
            const QStringList kernelLines = readingLines(fx, messages);
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
            QCOMPARE(kernelLines, simulated);
        }
        QVERIFY(kernel.model->automaticSearches() > 0);
    }

    void parasiteChip_data()
    {
        QTest::addColumn<bool>("w1Therm");
        QTest::newRow("w1_therm converts it: the window shows its reading") << true;
        QTest::newRow("without w1_therm: the driver's failure text, no made-up line") << false;
    }
    // A parasite-powered chip on a kernel master, in the window: converted
    // by the kernel's w1_therm with the strong pull-up, or, where w1_therm
    // is not there, the failure of its Convert T and no line.
    void parasiteChip()
    {
        QFETCH(bool, w1Therm);
        KernelInstalled kernel;
        auto line = std::make_shared<tmex::sim::Network>();
        tmex::Rom rom{};
        tmex::romFromChipId(kB20Id, rom);
        line->add(std::make_shared<tmex::sim::Thermometer>(
            rom, tmex::sim::Thermometer::Power::Parasite, 21.0));
        kernel.model->setW1ThermLoaded(w1Therm);
        kernel.model->addMaster(line);
        ProgramFixture fx;
        fx.start();
        fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
        fx.mark();
        usePort(fx, kPortTypeKernelW1, 0);
        QStringList messages;
        const QStringList lines = readingLines(fx, messages);
        if (w1Therm) {
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
            QVERIFY2(!lines.isEmpty() && lines.front().contains("21.00"),
                     qPrintable(lines.join('\n')));
            QCOMPARE(kernel.model->poweredConversions(), 1L);
        } else {
            QVERIFY(lines.isEmpty());
            QVERIFY2(messages.value(0).startsWith("TMTouchByte call returned error code -12"),
                     qPrintable(messages.join('\n')));
            QCOMPARE(kernel.model->poweredConversions(), 0L);
        }
    }
};

QTEST_MAIN(TestKernelW1Program)
#include "tst_kernel_w1_program.moc"
