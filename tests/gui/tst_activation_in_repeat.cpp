// Switching windows while repeat mode reads: every activation starts a new
// session and sets the port up, as the window must; the driver must not let
// that set-up reset the line under the reading in progress. On the
// simulated network and on the emulated DS2480B, through the real window.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/support/ds2480b/emulated_adapter.h"
#include "tests/support/gui/program_actions.h"
#include "tests/support/gui/program_fixture.h"

using namespace gui_test;

namespace {
constexpr int kActivations = 50;
constexpr int16_t kEmulatorPort = 42;
}  // namespace

class TestActivationInRepeat : public QObject {
    Q_OBJECT

private slots:
    void activationsDuringReadings_data();
    void activationsDuringReadings();
};

void TestActivationInRepeat::activationsDuringReadings_data()
{
    QTest::addColumn<bool>("emulated");
    QTest::newRow("simulated network") << false;
    QTest::newRow("DS2480B emulator") << true;
}

void TestActivationInRepeat::activationsDuringReadings()
{
    QFETCH(bool, emulated);
    ProgramFixture fx;
    CHECKED(fx.start());
    std::unique_ptr<EmulatedAdapter> adapter;
    if (emulated) {
        adapter = std::make_unique<EmulatedAdapter>(makeTestNetwork(25.0625), kEmulatorPort);
        CHECKED(usePort(fx, 5, kEmulatorPort));
    }
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(false);

    // Clicks into the readings window and back, taken only while a reading
    // is in its pauses (the only time the window handles them), at changing
    // points of the reading.
    int activations = 0;
    int sessionsOpened = 0;
    QTimer clicker;
    clicker.setInterval(3);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!fx.form->boReadingInProgress() || activations >= kActivations)
            return;
        const int32_t before = fx.form->liSessHdl;
        ++activations;
        fx.activateReadings();
        fx.activateMain();
        if (fx.form->liSessHdl != before)
            ++sessionsOpened;
    });

    const qsizetype readingsBefore = paneLines(fx.readings->meReadings).size();
    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);
    QVERIFY(fx.form->boRepeatMode());
    fx.form->tiReadRepeatedly->setInterval(5);
    clicker.start();
    QTRY_VERIFY_WITH_TIMEOUT(activations >= kActivations, 120000);
    clicker.stop();
    // The reading in progress ends before the switch is handled.
    QTRY_VERIFY(!fx.form->boReadingInProgress());
    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);
    QVERIFY(!fx.form->boRepeatMode());

    // Each activation really set a new session up in a reading.
    QCOMPARE(sessionsOpened, kActivations);
    QVERIFY(fx.boxes.texts.isEmpty());
    const QStringList messages = paneLines(fx.form->meMsgs) + paneLines(fx.form->meMsgsConcise);
    for (const QString &line : messages)
        QVERIFY2(!line.contains(QLatin1String("CRC")) && !line.contains(QLatin1String("Err seen")),
                 qPrintable(line));
    const QStringList readings = paneLines(fx.readings->meReadings);
    QVERIFY(readings.size() - readingsBefore >= kActivations / 9);
    for (qsizetype i = 0; i < readings.size() - readingsBefore; ++i)
        QVERIFY2(readings[i].startsWith(QLatin1String("    25.06 degrees C")),
                 qPrintable(readings[i]));
}

QTEST_MAIN(TestActivationInRepeat)
#include "tst_activation_in_repeat.moc"
