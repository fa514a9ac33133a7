// Run inside the real-kernel guest, not by CTest on the host: the
// program's own windows, headless, take a reading of each chip through the
// kernel's 1-Wire master (adapter type 20, port 0), with the kernel's own
// search and another program's w1_therm reads going on. The chips come
// from QVR264_GUEST_CHIPS, "ID=TEXT;ID=TEXT", TEXT being what the reading
// line must start with after its leading blanks ("25.06 degrees C").
// QVR264_GUEST_READINGS (default 1) readings of each chip are taken in its
// window, one after another, as a user clicking again would.
#include <algorithm>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "app/qvr264u1.h"
#include "tests/support/gui/program_actions.h"
#include "tests/support/gui/program_fixture.h"
#include "tmexdriver/api/IBTMEXPW.h"

using namespace gui_test;

class GuestWindowReading : public QObject {
    Q_OBJECT

private slots:
    void readsEachChip_data()
    {
        QTest::addColumn<QString>("chipId");
        QTest::addColumn<QString>("expected");
        const QStringList chips =
            qEnvironmentVariable("QVR264_GUEST_CHIPS").split(';', Qt::SkipEmptyParts);
        QVERIFY2(!chips.isEmpty(), "QVR264_GUEST_CHIPS names no chips");
        for (const QString &chip : chips) {
            const QString id = chip.section('=', 0, 0);
            QTest::newRow(qPrintable(id)) << id << chip.section('=', 1);
        }
    }
    void readsEachChip()
    {
        QFETCH(QString, chipId);
        QFETCH(QString, expected);
        ProgramFixture fx;
        // The program's own conversion allowance: the kernel's chips take
        // their real time.
        fx.start(true, false);
        fx.form->eChipID0->setText(chipId);
        fx.form->cbShowRawValues->setChecked(false);
        fx.mark();
        usePort(fx, kPortTypeKernelW1, 0);
        const int readings = std::max(1, qEnvironmentVariableIntValue("QVR264_GUEST_READINGS"));
        for (int i = 0; i < readings; ++i) {
            QStringList messages;
            const QStringList lines = readingLines(fx, messages);
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
            QVERIFY2(lines.size() == 1, qPrintable(lines.join('\n')));
            QVERIFY2(lines.front().trimmed().startsWith(expected), qPrintable(lines.front()));
            QVERIFY2(fx.boxes.texts.isEmpty(), qPrintable(fx.boxes.texts.join('\n')));
        }
    }
};

QTEST_MAIN(GuestWindowReading)
#include "guest_window_reading.moc"
