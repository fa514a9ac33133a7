// One reading through the real window: the good path, every failure path the
// driver can take it down, the damaged scratchpad, the family check, the
// chip ID that does not convert, one reading at a time, and repeat mode.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "tests/support/gui/program_fixture.h"
#include "tests/support/seam/seam_columns.h"
#include "tmexdriver/api/tmex_extensions.h"

using namespace gui_test;
using tmex::seam::Function;
using Fault = tmex::sim::Thermometer::Fault;
// A byte the seam answers in place of a scratchpad read.
using InjectedByte = std::optional<int>;

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(InjectedByte)

namespace {

const QString kReadingLine2506 = QStringLiteral("    25.06 degrees C: ~")
                                 + QString(18, QLatin1Char('*')) + QString(23, QLatin1Char(' '))
                                 + QStringLiteral("~");

QStringList newLinesOnTop(const QStringList &before, const QStringList &after)
{
    return after.mid(0, after.size() - before.size());
}

// The moment of a timer's first tick, taken from its timer event, before
// the reading that the tick starts has run.
class FirstTick : public QObject {
public:
    explicit FirstTick(QTimer *timer) { timer->installEventFilter(this); }
    void start() { since_.start(); }
    double ms() const { return double(ns_) / 1e6; }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Timer && ns_ < 0)
            ns_ = since_.nsecsElapsed();
        return false;
    }

private:
    QElapsedTimer since_;
    qint64 ns_ = -1;
};

}  // namespace

class TestReading : public QObject {
    Q_OBJECT

private slots:
    void goodReading_data();
    void goodReading();
    void failedStep_data();
    void failedStep();
    void damagedScratchpad_data();
    void damagedScratchpad();
    void chipFaultsOnTheWire_data();
    void chipFaultsOnTheWire();
    void otherFamilyClosesAfterShowingTheReading_data();
    void otherFamilyClosesAfterShowingTheReading();
    void chipIdThatIsNotHexadecimal();
    void requestsDuringAReadingAreDropped();
    void quitDuringAReading();
    void activationDuringAReading();
    void repeatModeTicksEvery3000ms();
    void repeatModeGoesOnThroughErrors();
    void parasiteChipNeedsTheWholeAllowance_data();
    void parasiteChipNeedsTheWholeAllowance();
};

void TestReading::goodReading_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<bool>("showRaw");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("25.0625 with raw values")
        << 25.0625 << true
        << QStringList{kReadingLine2506, QStringLiteral("^^^The raw values from the chip were: 1  "
                                                        "145 (Basis of value shown above)")};
    QTest::newRow("25.0625 without raw values")
        << 25.0625 << false << QStringList{kReadingLine2506};
    QTest::newRow("-10.125 below the scale")
        << -10.125 << false
        << QStringList{QStringLiteral("   -10.12 degrees C: ~") + QString(41, QLatin1Char(' '))
                       + QStringLiteral("~")};
}

void TestReading::goodReading()
{
    QFETCH(double, celsius);
    QFETCH(bool, showRaw);
    QFETCH(QStringList, expected);

    ProgramFixture fx;
    tmex::seam::useNetwork(99, makeTestNetwork(celsius));
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(showRaw);
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);
    const QStringList conciseBefore = paneLines(fx.form->meMsgsConcise);
    fx.mark();

    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);

    const QStringList readings = paneLines(fx.readings->meReadings);
    QCOMPARE(readings, expected + QStringList{QStringLiteral("meReadings")});
    QCOMPARE(paneLines(fx.form->meMsgs), msgsBefore);
    QCOMPARE(paneLines(fx.form->meMsgsConcise), conciseBefore);
    QCOMPARE(fx.form->laDebug->text(), QStringLiteral("WaitBriefly timeout complete."));
    QVERIFY(fx.boxes.texts.isEmpty());

    // The whole exchange, in order, on the session the activation opened.
    const auto calls = fx.callsSinceMark();
    QStringList seen;
    for (const auto &c : calls) {
        QString s = QLatin1String(tmex::seam::functionName(c.function));
        if (c.function == Function::TMTouchByte)
            s += QStringLiteral(" %1").arg(c.args.at(1), 2, 16, QLatin1Char('0')).toUpper();
        if (c.function == Function::TMOneWireLevel)
            s += QStringLiteral(" %1").arg(c.args.at(2));
        seen << s;
        QCOMPARE(c.args.at(0), fx.form->liSessHdl);
    }
    QStringList want{QStringLiteral("TMRom"),
                     QStringLiteral("TMStrongAccess"),
                     QStringLiteral("TMTouchByte 44"),
                     QStringLiteral("TMOneWireLevel 1"),
                     QStringLiteral("TMOneWireLevel 0"),
                     QStringLiteral("TMRom"),
                     QStringLiteral("TMAccess"),
                     QStringLiteral("TMTouchByte BE")};
    for (int i = 0; i < 9; ++i)
        want << QStringLiteral("TMTouchByte FF");
    QCOMPARE(seen, want);
    // The ROM words: family code in word 0.
    QCOMPARE(calls.front().args, (std::vector<int32_t>{fx.form->liSessHdl, 0x28, 0x21, 0x3C, 0x5A,
                                                       0x07, 0x00, 0x00, 0x83}));
}

void TestReading::failedStep_data()
{
    QTest::addColumn<QString>("chipId");
    QTest::addColumn<FailingCall>("function");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("result");
    QTest::addColumn<SentByte>("byte");
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("msgs");
    QTest::addColumn<QStringList>("concise");
    QTest::addColumn<int>("levelCalls");
    QTest::addColumn<int>("ffReads");

    const QString id = QString::fromLatin1(kB20Id);
    const FailingCall rom = Function::TMRom;
    const FailingCall touch = Function::TMTouchByte;
    const FailingCall level = Function::TMOneWireLevel;
    const SentByte anyByte;
    const QString see =
        QStringLiteral("See TMEX Hardware Specific Error Return Code for interpretation.");

    QTest::newRow("TMRom fails in both selections")
        << id << rom << 1 << -12 << anyByte << 2
        << QStringList{QStringLiteral("TMRom call returned an error:-12"),
                       QStringLiteral("TMRom call returned an error:-12")}
        << QStringList{} << 0 << 0;
    QTest::newRow("TMRom fails in the second selection only")
        << id << rom << 2 << -1 << anyByte << 1
        << QStringList{QStringLiteral("TMRom call returned an error:-1")} << QStringList{} << 2
        << 0;
    QTest::newRow("the default chip ID names no chip")
        << QStringLiteral("1111.2222.3333.4444") << FailingCall() << 0 << 0 << anyByte << 0
        << QStringList{QStringLiteral("TMStrongAccess call returned zero, indicating that the "
                                      "specified chip not on the MicroLan.")}
        << QStringList{} << 0 << 0;
    QTest::newRow("TMStrongAccess gives an error")
        << id << FailingCall(Function::TMStrongAccess) << 1 << -200 << anyByte << 1
        << QStringList{QStringLiteral("TMStrongAccess call returned error code -200")}
        << QStringList{} << 0 << 0;
    QTest::newRow("$44 gives 255")
        << id << touch << 1 << 255 << SentByte(0x44) << 1
        << QStringList{QStringLiteral("TMTouchByte call returned report that the MicroLan was "
                                      "shorted at time of $44 command.")}
        << QStringList{} << 0 << 0;
    QTest::newRow("$44 gives an error")
        << id << touch << 1 << -12 << SentByte(0x44) << 1
        << QStringList{QStringLiteral(
                           "TMTouchByte call returned error code -12 at time of $44 command. ")
                       + see}
        << QStringList{} << 0 << 0;
    QTest::newRow("strong pull-up on fails")
        << id << level << 1 << -3 << anyByte << 1
        << QStringList{QStringLiteral("TMOneWireLevel call to set strong pull up returned error "
                                      "code -3 See TMEX API Help for interpretation.")}
        << QStringList{} << 1 << 0;
    QTest::newRow("strong pull-up off fails")
        << id << level << 2 << -12 << anyByte << 1
        << QStringList{QStringLiteral("TMOneWireLevel call to clear strong pull up returned error "
                                      "code -12 See TMEX API Help for interpretation.")}
        << QStringList{} << 2 << 0;
    QTest::newRow("TMAccess sees no chip")
        << id << FailingCall(Function::TMAccess) << 1 << 0 << anyByte << 1
        << QStringList{QStringLiteral("2nd TMAccess call returned zero, indicating that no chips "
                                      "were seen on the MicroLan.")}
        << QStringList{} << 2 << 0;
    QTest::newRow("TMAccess gives an error")
        << id << FailingCall(Function::TMAccess) << 1 << -13 << anyByte << 1
        << QStringList{QStringLiteral("2nd TMAccess call returned error code -13")} << QStringList{}
        << 2 << 0;
    QTest::newRow("$BE gives 255")
        << id << touch << 1 << 255 << SentByte(0xBE) << 1
        << QStringList{QStringLiteral("TMTouchByte call returned report that the MicroLan was "
                                      "shorted at time of $BE command.")}
        << QStringList{} << 2 << 0;
    QTest::newRow("$BE gives an error")
        << id << touch << 1 << -2 << SentByte(0xBE) << 1
        << QStringList{QStringLiteral(
                           "TMTouchByte call returned error code -2 at time of $BE command. ")
                       + see}
        << QStringList{} << 2 << 0;
    QTest::newRow("byte 0 fails")
        << id << touch << 1 << -201 << SentByte(0xFF) << 1
        << QStringList{QStringLiteral(
               "Err seen at ((time)) when TMTouchbyte called: Hardware_Specific driver not found "
               "and is required. Prgm was at \"16822a\"")}
        << QStringList{QStringLiteral(
               "((time)) In code at:16822a saw err -201 on call TMTouchbyte")}
        << 2 << 1;
    QTest::newRow("the fifth $FF read fails with -12")
        << id << touch << 5 << -12 << SentByte(0xFF) << 1
        << QStringList{QStringLiteral("Err seen at ((time)) when TMTouchbyte called: Failure to "
                                      "communicate with hardware adapter. Prgm was at \"16822e\"")}
        << QStringList{QStringLiteral("((time)) In code at:16822e saw err -12 on call TMTouchbyte")}
        << 2 << 5;
    QTest::newRow("byte 8 fails")
        << id << touch << 9 << -1 << SentByte(0xFF) << 1
        << QStringList{QStringLiteral(
               "Err seen at ((time)) when TMTouchbyte called: Specified MicroLan has not been "
               "initialized with a call to the TMSetup function. Prgm was at \"16822i\"")}
        << QStringList{QStringLiteral("((time)) In code at:16822i saw err -1 on call TMTouchbyte")}
        << 2 << 9;
}

void TestReading::failedStep()
{
    QFETCH(QString, chipId);
    QFETCH(FailingCall, function);
    QFETCH(int, nth);
    QFETCH(int, result);
    QFETCH(SentByte, byte);
    QFETCH(int, times);
    QFETCH(QStringList, msgs);
    QFETCH(QStringList, concise);
    QFETCH(int, levelCalls);
    QFETCH(int, ffReads);

    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(chipId);
    fx.form->laDebug->setText(QStringLiteral("laDebug"));
    if (function)
        tmex::seam::failCall(*function, nth, result, byte, times);
    // Without the step after the allowance the failure came before it: a
    // long allowance then must not be waited out.
    const bool failsBeforeTheAllowance = levelCalls < 2;
    if (failsBeforeTheAllowance)
        fx.form->eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("20000"));
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);
    const QStringList conciseBefore = paneLines(fx.form->meMsgsConcise);
    fx.mark();

    QElapsedTimer took;
    took.start();
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    if (failsBeforeTheAllowance)
        QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));

    QCOMPARE(newLinesOnTop(msgsBefore, paneLines(fx.form->meMsgs)), msgs);
    QCOMPARE(newLinesOnTop(conciseBefore, paneLines(fx.form->meMsgsConcise)), concise);
    QCOMPARE(paneLines(fx.readings->meReadings), QStringList{QStringLiteral("meReadings")});
    // The eight pauses run after a failure too.
    QCOMPARE(fx.form->laDebug->text(), QStringLiteral("WaitBriefly timeout complete."));
    QVERIFY(fx.boxes.texts.isEmpty());

    // Once a step has failed no later guarded command goes to the chip; the
    // second selection is the one step that runs regardless.
    const auto calls = fx.callsSinceMark();
    QCOMPARE(int(callsOf(calls, Function::TMRom).size()), 2);
    QCOMPARE(int(callsOf(calls, Function::TMOneWireLevel).size()), levelCalls);
    int ff = 0;
    for (const auto &c : callsOf(calls, Function::TMTouchByte))
        ff += (c.args.at(1) & 0xFF) == 0xFF ? 1 : 0;
    QCOMPARE(ff, ffReads);
}

void TestReading::damagedScratchpad_data()
{
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("times");
    QTest::addColumn<InjectedByte>("injected");  // none: the chip's own CRC byte, one bit flipped
    QTest::addColumn<QString>("expectedBytes");  // "" : the bytes read, filled in below
    QTest::addColumn<QString>("expectedLine");   // "" : the CRC line with those bytes

    QTest::newRow("nine $FF from a chip that stopped answering")
        << 1 << 9 << InjectedByte(0xFF) << QStringLiteral("FF FF FF FF FF FF FF FF FF")
        << QString();
    QTest::newRow("the CRC byte damaged on the line")
        << 9 << 1 << InjectedByte() << QString() << QString();
    QTest::newRow("the temperature byte damaged on the line")
        << 1 << 1 << InjectedByte(0x92) << QString() << QString();
    // Nine zeros pass the CRC (the CRC of zeros is zero), yet are no reading.
    QTest::newRow("nine $00 from a line held low")
        << 1 << 9 << InjectedByte(0x00) << QStringLiteral("00 00 00 00 00 00 00 00 00")
        << QStringLiteral("The scratchpad read as nine zero bytes: the MicroLan is held low.");
}

void TestReading::damagedScratchpad()
{
    QFETCH(int, nth);
    QFETCH(int, times);
    QFETCH(InjectedByte, injected);
    QFETCH(QString, expectedBytes);
    QFETCH(QString, expectedLine);

    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));

    // A first, good reading gives the scratchpad as the chip sends it.
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    QCOMPARE(paneLines(fx.readings->meReadings).size(), 3);
    std::vector<uint8_t> pad;
    for (const auto &c : callsOf(tmex::seam::calls(), Function::TMTouchByte)) {
        if ((c.args.at(1) & 0xFF) == 0xFF)
            pad.push_back(uint8_t(c.result));
    }
    QCOMPARE(int(pad.size()), 9);
    QCOMPARE(tmex::thermometer::crc8(pad.data(), 8), pad[8]);
    const int value = injected ? *injected : pad[8] ^ 0x01;
    if (expectedBytes.isEmpty()) {
        // The injected answer takes the place of one read: the chip's own
        // bytes follow it, one place later.
        std::vector<uint8_t> bad = pad;
        bad.insert(bad.begin() + (nth - 1), uint8_t(value));
        bad.resize(9);
        for (size_t i = 0; i < bad.size(); ++i)
            expectedBytes += (i ? QStringLiteral(" ") : QString())
                             + QStringLiteral("%1").arg(bad[i], 2, 16, QLatin1Char('0')).toUpper();
    }

    tmex::seam::failCall(Function::TMTouchByte, nth, value, int16_t(0xFF), times);
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);
    const QStringList readingsBefore = paneLines(fx.readings->meReadings);
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);

    if (expectedLine.isEmpty())
        expectedLine =
            QStringLiteral("The scratchpad's CRC check failed; the nine bytes read were: ")
            + expectedBytes;
    QCOMPARE(newLinesOnTop(msgsBefore, paneLines(fx.form->meMsgs)), QStringList{expectedLine});
    QCOMPARE(paneLines(fx.readings->meReadings), readingsBefore);
    QVERIFY(fx.boxes.texts.isEmpty());
}

void TestReading::chipFaultsOnTheWire_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("duringTheRead");
    QTest::addColumn<QString>("bytes");  // "": not known in advance

    QTest::newRow("a wrong CRC byte") << Fault::BadScratchpadCrc << false << QString();
    // Byte 0 is read before the first pause, bytes 1 to 8 from a silent line.
    QTest::newRow("the chip goes silent after byte 0")
        << Fault::Silent << true << QStringLiteral("91 FF FF FF FF FF FF FF FF");
}

void TestReading::chipFaultsOnTheWire()
{
    QFETCH(Fault, fault);
    QFETCH(bool, duringTheRead);
    QFETCH(QString, bytes);

    ProgramFixture fx;
    std::shared_ptr<tmex::sim::Thermometer> b20;
    tmex::seam::useNetwork(99, makeTestNetwork(25.0625, &b20));
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    if (duringTheRead)
        QMetaObject::invokeMethod(
            fx.form, [b20, fault] { b20->setFault(fault); }, Qt::QueuedConnection);
    else
        b20->setFault(fault);
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);

    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);

    const QStringList added = newLinesOnTop(msgsBefore, paneLines(fx.form->meMsgs));
    QCOMPARE(added.size(), 1);
    const QString prefix =
        QStringLiteral("The scratchpad's CRC check failed; the nine bytes read were: ");
    QVERIFY2(added[0].startsWith(prefix), qPrintable(added[0]));
    if (!bytes.isEmpty())
        QCOMPARE(added[0].mid(prefix.size()), bytes);
    else
        QVERIFY2(added[0].mid(prefix.size()).startsWith(QLatin1String("91 01 ")),
                 qPrintable(added[0]));
    QCOMPARE(paneLines(fx.readings->meReadings), QStringList{QStringLiteral("meReadings")});
    QCOMPARE(paneLines(fx.form->meMsgsConcise), QStringList{QStringLiteral("meMsgsConcise")});
}

void TestReading::otherFamilyClosesAfterShowingTheReading_data()
{
    QTest::addColumn<QString>("chipId");
    QTest::addColumn<QString>("editedTo");  // typed during the pauses; empty: no edit
    QTest::addColumn<bool>("rawValues");
    QTest::addColumn<QStringList>("lines");  // new on top of meReadings
    QTest::addColumn<QStringList>("boxes");

    const QString familyBox = QStringLiteral(
        "The chip ID currently specified by the hard coded constant near the top of the program "
        "has a \"chip family code\" which this program cannot work with. (It can only handle chips "
        "from family code $28, i.e. DS18B20s. Alterations to make it capable of dealing with "
        "family code $10 would not be difficult.) Application will close.");
    // Read as the DS18S20 it is.
    const QString line2250 = QStringLiteral("    22.50 degrees C: ~")
                             + QString(13, QLatin1Char('*')) + QString(28, QLatin1Char(' '))
                             + QStringLiteral("~");
    const QString s20 = QString::fromLatin1(kS20Id);
    QTest::newRow("DS18S20") << s20 << QString() << false << QStringList{line2250}
                             << QStringList{familyBox};
    QTest::newRow("DS18S20 with raw values")
        << s20 << QString() << true
        << QStringList{line2250, QStringLiteral("^^^The raw values from the chip were: 0  45 "
                                                "(Basis of value shown above)")}
        << QStringList{familyBox};
    // The DS18B20's bytes for 25.0625 (145, 1) read as family $10: 72.5.
    QTest::newRow("DS18B20 edited to the DS18S20 during the pauses")
        << QString::fromLatin1(kB20Id) << s20 << false
        << QStringList{QStringLiteral("    72.50 degrees C: ~") + QString(40, QLatin1Char('*'))
                       + QStringLiteral(" ~")}
        << QStringList{familyBox};
    // The family check fails, then so does the family's conversion: the
    // error ends the reading before its line.
    QTest::newRow("DS18B20 edited to a family that is no number during the pauses")
        << QString::fromLatin1(kB20Id) << QStringLiteral("8300.0007.5A3C.21ZZ") << false
        << QStringList{} << QStringList{familyBox, QStringLiteral("\"$ZZ\" is an invalid integer")};
}

void TestReading::otherFamilyClosesAfterShowingTheReading()
{
    QFETCH(QString, chipId);
    QFETCH(QString, editedTo);
    QFETCH(bool, rawValues);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, boxes);

    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->cbShowRawValues->setChecked(rawValues);
    fx.form->eChipID0->setText(chipId);
    const QStringList readingsBefore = paneLines(fx.readings->meReadings);
    fx.mark();
    // While the box is open the reading is still in progress: a click on
    // the button then must not start another one.
    fx.boxes.whileOpen = [&fx] { fx.form->buTakeTture->click(); };
    if (!editedTo.isEmpty()) {
        // Handled in the reading's first pause.
        QMetaObject::invokeMethod(
            fx.form, [&] { fx.form->eChipID0->setText(editedTo); }, Qt::QueuedConnection);
    }

    fx.form->buTakeTture->click();

    QCOMPARE(fx.boxes.texts, boxes);
    QCOMPARE(fx.closedCount, 1);
    QVERIFY(!fx.form->isVisible());
    QCOMPARE(newLinesOnTop(readingsBefore, paneLines(fx.readings->meReadings)), lines);
    const auto calls = fx.callsSinceMark();
    QCOMPARE(int(callsOf(calls, Function::TMRom).size()), 2);
    QCOMPARE(int(callsOf(calls, Function::TMEndSession).size()), 1);
    const QString savedId = editedTo.isEmpty() ? chipId : editedTo;
    QVERIFY(ProgramFixture::readSettings().contains("ID-Chip A=" + savedId.toLatin1() + "\r\n"));
    // The return from the box finds the window closed: no session is
    // started that nothing would end.
    fx.activateMain();
    QTest::qWait(50);
    QVERIFY(callsOf(fx.callsSinceMark(), Function::TMExtendedStartSession).empty());
}

void TestReading::chipIdThatIsNotHexadecimal()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QStringLiteral("8300.0007.5A3C.21G1"));
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);
    fx.mark();

    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);

    QCOMPARE(fx.boxes.texts, (QStringList{QStringLiteral("\"$G1\" is an invalid integer"),
                                          QStringLiteral("\"$G1\" is an invalid integer")}));
    QVERIFY(fx.callsSinceMark().empty());
    QCOMPARE(paneLines(fx.form->meMsgs), msgsBefore);
    QCOMPARE(paneLines(fx.readings->meReadings), QStringList{QStringLiteral("meReadings")});
    // The toggle's reading failed, so repeat mode did not come on.
    QVERIFY(!fx.form->boRepeatMode());
    QCOMPARE(fx.form->buReadRepeatedlyToggle->text(), QStringLiteral("Read Tture Repeatedly"));
    QVERIFY(!fx.form->tiReadRepeatedly->isActive());
    QVERIFY(fx.form->isVisible());
    QVERIFY(!fx.form->boReadingInProgress());

    // The window goes on working once the ID is mended.
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    QCOMPARE(paneLines(fx.readings->meReadings).size(), 3);
}

void TestReading::requestsDuringAReadingAreDropped()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(false);
    fx.mark();

    // Queued now, these arrive in the reading's first pause, as clicks made
    // during the conversion allowance do.
    QMetaObject::invokeMethod(fx.form->buTakeTture, "click", Qt::QueuedConnection);
    QMetaObject::invokeMethod(fx.form->buReadRepeatedlyToggle, "click", Qt::QueuedConnection);
    bool ranInside = false;
    QMetaObject::invokeMethod(
        fx.form, [&] { ranInside = fx.form->boReadingInProgress(); }, Qt::QueuedConnection);
    fx.form->TakeAndDisplayReading();

    QVERIFY(ranInside);
    const auto calls = fx.callsSinceMark();
    QCOMPARE(int(callsOf(calls, Function::TMRom).size()), 2);
    QCOMPARE(int(callsOf(calls, Function::TMStrongAccess).size()), 1);
    QCOMPARE(paneLines(fx.readings->meReadings),
             (QStringList{kReadingLine2506, QStringLiteral("meReadings")}));
    // The toggle's reading was dropped, its switch was not: repeat mode is on.
    QVERIFY(fx.form->boRepeatMode());
    QVERIFY(fx.form->tiReadRepeatedly->isActive());
    QVERIFY(!fx.form->buTakeTture->isEnabled());
    QVERIFY(!fx.form->boReadingInProgress());
}

void TestReading::quitDuringAReading()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);
    fx.mark();

    // Handled in the first pause, before byte 1 is read.
    QMetaObject::invokeMethod(fx.form->buQuit, "click", Qt::QueuedConnection);
    fx.form->TakeAndDisplayReading();

    QCOMPARE(fx.closedCount, 1);
    QVERIFY(!ProgramFixture::readSettings().isEmpty());
    const auto calls = fx.callsSinceMark();
    QCOMPARE(int(callsOf(calls, Function::TMEndSession).size()), 1);
    // The reading went on with the ended session, which the driver refuses.
    QCOMPARE(
        newLinesOnTop(msgsBefore, paneLines(fx.form->meMsgs)),
        QStringList{QStringLiteral("Err seen at ((time)) when TMTouchbyte called: Session not "
                                   "valid (not applicable in DOS TMEX). Prgm was at \"16822b\"")});
    QCOMPARE(paneLines(fx.readings->meReadings), QStringList{QStringLiteral("meReadings")});
}

void TestReading::activationDuringAReading()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(false);
    const int32_t firstHandle = fx.form->liSessHdl;
    fx.mark();

    // A click into the readings window and back, handled in the first pause.
    QMetaObject::invokeMethod(
        fx.form,
        [&fx] {
            fx.activateReadings();
            fx.activateMain();
            QCoreApplication::processEvents();
        },
        Qt::QueuedConnection);
    fx.form->buTakeTture->click();

    const int32_t newHandle = fx.form->liSessHdl;
    QVERIFY(newHandle > 0 && newHandle != firstHandle);
    // Each later call of the reading takes the handle afresh: the new one.
    const auto calls = fx.callsSinceMark();
    bool started = false;
    int readsBefore = 0;
    int readsAfter = 0;
    for (const auto &c : calls) {
        if (c.function == Function::TMExtendedStartSession) {
            started = true;
        } else if (c.function == Function::TMTouchByte && c.args.size() == 2 && c.args[1] == 0xFF) {
            QCOMPARE(c.args[0], started ? newHandle : firstHandle);
            ++(started ? readsAfter : readsBefore);
        }
    }
    QVERIFY(started);
    QCOMPARE(readsBefore, 1);
    QCOMPARE(readsAfter, 8);
    QVERIFY(callsOf(calls, Function::TMEndSession).empty());
}

void TestReading::repeatModeTicksEvery3000ms()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(false);

    // Ticks are counted from the end of the toggle's click, which started
    // the timer; nothing may come early.
    FirstTick firstTick(fx.form->tiReadRepeatedly);
    QSignalSpy ticks(fx.form->tiReadRepeatedly, &QTimer::timeout);
    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);
    firstTick.start();
    // One reading at once, then repeat mode.
    QCOMPARE(paneLines(fx.readings->meReadings).size(), 2);
    QVERIFY(fx.form->boRepeatMode());
    QCOMPARE(fx.form->buReadRepeatedlyToggle->text(), QStringLiteral("Stop Reading Repeatedly"));
    QVERIFY(!fx.form->buTakeTture->isEnabled());
    QVERIFY(fx.form->tiReadRepeatedly->isActive());
    QCOMPARE(fx.form->tiReadRepeatedly->interval(), 3000);
    // A coarse timer may fire up to 5 % early or late; both timers keep to
    // the millisecond.
    QCOMPARE(fx.form->tiReadRepeatedly->timerType(), Qt::PreciseTimer);
    QCOMPARE(fx.form->tiWaitTimer->timerType(), Qt::PreciseTimer);

    // The next reading comes from the repeat timer. The spy's wait runs an
    // event loop, which delivers the tick as it falls due; QTRY's polling
    // would hold it up to 10 ms.
    QVERIFY(ticks.wait(6000));
    QCOMPARE(paneLines(fx.readings->meReadings).size(), 3);
    // Not a moment early; a loaded machine may deliver the tick late, so the
    // upper bound is generous.
    QVERIFY2(firstTick.ms() >= 2998.0 && firstTick.ms() < 4000.0,
             qPrintable(QString::number(firstTick.ms())));

    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);
    QVERIFY(!fx.form->boRepeatMode());
    QCOMPARE(fx.form->buReadRepeatedlyToggle->text(), QStringLiteral("Read Tture Repeatedly"));
    QVERIFY(fx.form->buTakeTture->isEnabled());
    QVERIFY(!fx.form->tiReadRepeatedly->isActive());
}

// What repeat mode does tick after tick, on a timer the test sets to tick
// every 100 ms rather than wait out 3 s a tick; the real interval is the
// test above.
void TestReading::repeatModeGoesOnThroughErrors()
{
    constexpr int kTickMs = 100;
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->eChipID0->setText(QString::fromLatin1(kB20Id));
    fx.form->cbShowRawValues->setChecked(false);
    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);
    QVERIFY(fx.form->boRepeatMode());
    fx.form->tiReadRepeatedly->setInterval(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(paneLines(fx.readings->meReadings).size() >= 4, 20 * kTickMs);

    // A failed reading leaves repeat mode on, and the next tick reads again.
    tmex::seam::failCall(Function::TMRom, 1, -12, std::nullopt, 2);
    QTRY_VERIFY_WITH_TIMEOUT(paneLines(fx.form->meMsgs).first().startsWith(QLatin1String("TMRom")),
                             20 * kTickMs);
    QVERIFY(fx.form->boRepeatMode());
    const qsizetype linesAfterFailure = paneLines(fx.readings->meReadings).size();
    QTRY_VERIFY_WITH_TIMEOUT(paneLines(fx.readings->meReadings).size() > linesAfterFailure,
                             20 * kTickMs);

    // A chip ID that does not convert: every tick meets the error, but no
    // box comes up on top of one still open, which stays open through
    // several ticks.
    fx.form->eChipID0->setText(QStringLiteral("zz"));
    fx.boxes.whileOpen = [] { QTest::qWait(4 * kTickMs); };
    QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.texts.size(), 1, 20 * kTickMs);
    QCOMPARE(fx.boxes.texts.first(), QStringLiteral("\"$zz\" is an invalid integer"));
    QCOMPARE(fx.boxes.texts.size(), 1);
    QVERIFY(fx.form->boRepeatMode());

    QTest::mouseClick(fx.form->buReadRepeatedlyToggle, Qt::LeftButton);
    QVERIFY(!fx.form->boRepeatMode());
    QVERIFY(!fx.form->tiReadRepeatedly->isActive());
}

void TestReading::parasiteChipNeedsTheWholeAllowance_data()
{
    QTest::addColumn<QString>("allowance");
    QTest::addColumn<QString>("line");

    // The built-in parasite-powered DS18B20 at 21.0 degrees C converts in
    // 750 ms, powered by the strong pull-up for as long as the allowance.
    QTest::newRow("800 ms") << "800"
                            << QStringLiteral("    21.00 degrees C: ~")
                                   + QString(10, QLatin1Char('*')) + QString(31, QLatin1Char(' '))
                                   + QStringLiteral("~");
    // Cut short, the conversion browns out and the power-on value is read.
    QTest::newRow("100 ms") << "100"
                            << QStringLiteral("    85.00 degrees C: ~")
                                   + QString(40, QLatin1Char('*')) + QStringLiteral(" ~");
}

void TestReading::parasiteChipNeedsTheWholeAllowance()
{
    QFETCH(QString, allowance);
    QFETCH(QString, line);

    ProgramFixture fx;
    CHECKED(ProgramFixture::writeSettings(
        "[Port]\r\nNumber=96\r\n[Chip]\r\nID-Chip A=A600.000A.1B2C.3D28\r\n"));
    CHECKED(fx.start(true, /*fastConversions=*/false));
    fx.form->eWaitBetweenHalvesOfTtureRead->setText(allowance);
    fx.form->cbShowRawValues->setChecked(false);
    const QStringList msgsBefore = paneLines(fx.form->meMsgs);

    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);

    QCOMPARE(paneLines(fx.readings->meReadings), (QStringList{line, QStringLiteral("meReadings")}));
    QCOMPARE(paneLines(fx.form->meMsgs), msgsBefore);
}

QTEST_MAIN(TestReading)
#include "tst_reading.moc"
