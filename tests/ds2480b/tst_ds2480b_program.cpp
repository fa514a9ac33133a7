// End to end: the program's own window and reading code, headless, with
// adapter type 5 on the emulated DS2480B gives the same reading lines as
// on the simulated network; and the search the scan command makes lists
// the emulator's chips.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QTest>
#include <set>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/ds2480b/emulated_adapter.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tests/gui/program_fixture.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/network/rom_names.h"

using namespace gui_test;
using tmex::seam::Function;

namespace {

constexpr int16_t kEmulatorPort = 42;

// Switches the program to an adapter type and port, as a user does: edit
// the boxes, click into the readings window and back.
void usePort(ProgramFixture &fx, int type, int port)
{
    fx.form->eAdapterType->setText(QString::number(type));
    fx.form->ePortNum->setText(QString::number(port));
    fx.activateReadings();
    fx.activateMain();
    QTRY_VERIFY(!fx.callsSinceMark().empty());
}

// Takes one reading with the button; the lines it put on top of the
// readings pane, and whether anything went to the message panes.
QStringList readingLines(ProgramFixture &fx, bool &messages)
{
    const QStringList before = paneLines(fx.readings->meReadings);
    const int msgs = paneLines(fx.form->meMsgs).size();
    const int concise = paneLines(fx.form->meMsgsConcise).size();
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    const QStringList after = paneLines(fx.readings->meReadings);
    messages = paneLines(fx.form->meMsgs).size() != msgs
               || paneLines(fx.form->meMsgsConcise).size() != concise;
    return after.mid(0, after.size() - before.size());
}

}  // namespace

class TestDs2480bProgram : public QObject {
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
        EmulatedAdapter adapter(makeTestNetwork(celsius), kEmulatorPort);
        ProgramFixture fx;
        tmex::seam::useNetwork(99, makeTestNetwork(celsius));
        CHECKED(fx.start());
        fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
        fx.form->cbShowRawValues->setChecked(showRaw);

        bool messages = false;
        const QStringList simulated = readingLines(fx, messages);
        QVERIFY(!messages);
        QCOMPARE(simulated.size(), showRaw ? 2 : 1);

        fx.mark();
        usePort(fx, kPortTypeDs2480b, kEmulatorPort);
        const auto setups = callsOf(fx.callsSinceMark(), Function::TMSetup);
        QVERIFY(!setups.empty());
        QCOMPARE(setups.back().result, 1);

        fx.mark();
        const long writesBefore = tmex::ds2480b::traffic().writes;
        const QStringList serial = readingLines(fx, messages);
        QCOMPARE(tmex::ds2480b::traffic().writes - writesBefore, 5L);
        QVERIFY2(!messages, qPrintable(paneLines(fx.form->meMsgs).join('\n')));
        QCOMPARE(serial, simulated);
        // The reading went to the emulator's session, not the simulated one.
        const auto calls = fx.callsSinceMark();
        QVERIFY(!calls.empty());
        QCOMPARE(calls.front().args.at(0), fx.form->liSessHdl);
    }

    // A parasite-powered DS18B20 on the emulated adapter, whose chip needs
    // the strong pull-up within 10 us of Convert T: the program's reading,
    // with its own pull-up call a whole exchange after the byte, reads it
    // right because the driver sent Convert T with the pull-up armed.
    void parasiteThermometerReadsRight()
    {
        auto network = std::make_shared<tmex::sim::Network>();
        addThermometer(*network, kB20Id, 21.0, tmex::sim::Thermometer::Power::Parasite);
        EmulatedAdapter adapter(network, kEmulatorPort);
        ProgramFixture fx;
        CHECKED(fx.start(true, /*fastConversions=*/false));
        fx.form->eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("800"));
        fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
        fx.form->cbShowRawValues->setChecked(false);
        fx.mark();
        CHECKED(usePort(fx, kPortTypeDs2480b, kEmulatorPort));

        bool messages = false;
        const QStringList lines = readingLines(fx, messages);
        QVERIFY2(!messages, qPrintable(paneLines(fx.form->meMsgs).join('\n')));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("    21.00 degrees C")), qPrintable(lines[0]));
    }

    // Unplugged mid-run: the reading fails with a message; plugged back in,
    // the next reading works without the user doing anything.
    void readingsResumeWhenTheAdapterComesBack()
    {
        EmulatedAdapter adapter(makeTestNetwork(25.0625), kEmulatorPort, true);
        ProgramFixture fx;
        CHECKED(fx.start());
        fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
        fx.form->cbShowRawValues->setChecked(false);
        fx.mark();
        usePort(fx, kPortTypeDs2480b, kEmulatorPort);
        bool messages = false;
        QCOMPARE(readingLines(fx, messages).size(), 1);
        QVERIFY(!messages);

        adapter.emulator->unplug();
        QVERIFY(readingLines(fx, messages).isEmpty());
        QVERIFY(messages);
        QCOMPARE(paneLines(fx.form->meMsgs).first(),
                 QStringLiteral("TMStrongAccess call returned error code -12"));

        std::string whyNot;
        QVERIFY2(adapter.emulator->replug(whyNot), whyNot.c_str());
        const int msgs = paneLines(fx.form->meMsgs).size();
        QCOMPARE(readingLines(fx, messages).size(), 1);
        QVERIFY(!messages);
        QCOMPARE(paneLines(fx.form->meMsgs).size(), msgs);
    }

    void scanSearchListsTheEmulatorsChips()
    {
        EmulatedAdapter adapter(makeTestNetwork(21.0), kEmulatorPort);
        tmex::client::Session s(kEmulatorPort, kPortTypeDs2480b);
        QVERIFY(s.started());
        QCOMPARE(int(s.setup()), 1);
        std::set<std::string> found;
        tmex::Rom rom{};
        for (int r = tmex::sessionSearch(s.handle(), s.stateBuffer(), true, rom); r == 1;
             r = tmex::sessionSearch(s.handle(), s.stateBuffer(), false, rom))
            found.insert(tmex::chipIdFromRom(rom));
        s.end();
        QCOMPARE(found, (std::set<std::string>{kB20Id, kS20Id}));
    }
};

QTEST_MAIN(TestDs2480bProgram)
#include "tst_ds2480b_program.moc"
