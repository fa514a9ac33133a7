// The main window and the readings window: start-up, activation, close, the
// settings file through the window, the numeric and chip ID boxes, the test
// button and the pauses.
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "common/text/str_to_int.h"
#include "driver_support/tmex_support.h"
#include "tests/support/gui/program_fixture.h"
#include "tests/support/seam/seam_columns.h"

using namespace gui_test;
using tmex::seam::Function;

namespace {

const QString kVersionLine =
    QStringLiteral("Version of Tmex_Support unit used in this is: 22 Aug 16");

const QByteArray kTwelveLines =
    "[Port]\r\nNumber=99\r\nAdapterType=99\r\n\r\n[Chip]\r\nID-Chip A=1111.2222.3333.4444\r\n\r\n"
    "[Timings]\r\nTture Conversion Allowance=1000\r\n\r\n[View]\r\nShow Raw Values=Yes\r\n";

// A close request as the window manager delivers it when the user clicks a
// window's close box.
void userCloseRequest(QWidget *w)
{
    QCloseEvent ev;
    QSpontaneKeyEvent::setSpontaneous(&ev);
    QCoreApplication::sendEvent(w->windowHandle(), &ev);
}

int versionLines(const Tqvr264f1 *form)
{
    return int(paneLines(form->meMsgs).count(kVersionLine));
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheDefaults();
    void windowsAsDefined();
    void tabWalksTheWholeOrder_data();
    void tabWalksTheWholeOrder();
    void activation_data();
    void activation();
    void newPortTakesEffectAtNextActivation();
    void failedStart_data();
    void failedStart();
    void quitAndCloseBoxAlike_data();
    void quitAndCloseBoxAlike();
    void readingsWindowRefusesTheUsersClose();
    void readingsWindowReturnsToItsNormalState_data();
    void readingsWindowReturnsToItsNormalState();
    void settingsLoad_data();
    void settingsLoad();
    void settingsKeepWhatTheBoxesHold();
    void twoInstancesShareTheSettingsFile();
    void unreadableSettingsFile();
    void settingsLinkWhoseFileCannotBeMade();
    void numericBoxes_data();
    void numericBoxes();
    void typingKeyByKey();
    void chipIdBox_data();
    void chipIdBox();
    void testButton();
    void waitBriefly_data();
    void waitBriefly();
    void waitBrieflyLongestCountdown();
};

void TestWindow::startsWithTheDefaults()
{
    ProgramFixture fx;
    CHECKED(fx.start(/*activate=*/false, /*fastConversions=*/false));
    Tqvr264f1 *f = fx.form;
    QCOMPARE(f->ePortNum->text(), QStringLiteral("99"));
    QCOMPARE(f->eAdapterType->text(), QStringLiteral("99"));
    QCOMPARE(f->eChipID0->text(), QStringLiteral("1111.2222.3333.4444"));
    QCOMPARE(f->eWaitBetweenHalvesOfTtureRead->text(), QStringLiteral("1000"));
    QVERIFY(f->cbShowRawValues->isChecked());
    QCOMPARE(f->siPortNum, int16_t(99));
    QCOMPARE(f->siAdapterType, int16_t(99));
    QCOMPARE(f->wConversionAllowance(), uint16_t(1000));
    QCOMPARE(f->sChipID[0], QStringLiteral("1111222233334444"));
    QVERIFY(f->buTmpTestThing->isHidden());
    QVERIFY(!f->tiReadRepeatedly->isActive());
    QVERIFY(!f->tiWaitTimer->isActive());
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("QVR264"));
    QCOMPARE(f->windowTitle(), QStringLiteral("QVR264- 1-Wire demostration. Version: 22 Aug 16"));
    QCOMPARE(fx.readings->windowTitle(), QStringLiteral("Temperature readings from QV264"));
    QCOMPARE(paneLines(f->meMsgs), QStringList{QStringLiteral("meMsgs")});

    fx.activateMain();
    QTRY_COMPARE(paneLines(f->meMsgs), (QStringList{kVersionLine, QStringLiteral("meMsgs")}));
    QCOMPARE(paneLines(f->meMsgsConcise), QStringList{QStringLiteral("meMsgsConcise")});
    QCOMPARE(paneLines(fx.readings->meReadings), QStringList{QStringLiteral("meReadings")});
    const auto starts = callsOf(tmex::seam::calls(), Function::TMExtendedStartSession);
    QCOMPARE(int(starts.size()), 1);
    QCOMPARE(starts[0].args, (std::vector<int32_t>{99, 99}));
    QVERIFY(f->liSessHdl > 0);
    QCOMPARE(int(callsOf(tmex::seam::calls(), Function::TMSetup).size()), 1);
}

void TestWindow::windowsAsDefined()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    Tqvr264f1 *f = fx.form;
    QCOMPARE(f->pos(), QPoint(8, 114));
    QCOMPARE(f->size(), QSize(468, 590));
    QCOMPARE(f->buTakeTture->geometry(), QRect(8, 119, 168, 25));
    QCOMPARE(f->buTakeTture->text(), QStringLiteral("Take One  Tture Reading"));
    QCOMPARE(f->meMsgsConcise->geometry(), QRect(8, 459, 442, 90));
    QCOMPARE(f->laDebug->size(), QSize(232, 13));
    QCOMPARE(f->laBadFlaw->text(),
             QStringLiteral("Flaw: 'Frozen' while converting. But \"Quit\" (etc) processed"));
    QVERIFY(f->laBadFlaw->font().bold());
    QCOMPARE(f->laChipID0a->text(), QStringLiteral("Chip \"0\" ID"));
    QCOMPARE(f->laWaitBetweenHalvesOfTtureRead1->text(),
             QStringLiteral("TT R W: Tture Read Wait Delay (800 marginal, 1600 rec'd_"));
    // The labels fit their texts, stay inside the window and overlap no
    // other control.
    for (QLabel *la : f->findChildren<QLabel *>()) {
        if (la == f->laDebug)
            continue;
        QVERIFY2(la->width() >= la->sizeHint().width(), qPrintable(la->objectName()));
        QVERIFY2(la->geometry().right() < f->width(), qPrintable(la->objectName()));
        for (QWidget *other : f->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != la && other->isVisibleTo(f) && !qobject_cast<QLabel *>(other))
                QVERIFY2(!la->geometry().intersects(other->geometry()),
                         qPrintable(la->objectName() + QLatin1Char(' ') + other->objectName()));
        }
    }

    QCOMPARE(fx.readings->pos(), QPoint(331, 20));
    QCOMPARE(fx.readings->size(), QSize(672, 314));
    QCOMPARE(fx.readings->meReadings->geometry(), QRect(8, 8, 658, 297));
    fx.readings->resize(800, 400);
    QTRY_COMPARE(fx.readings->meReadings->geometry(), QRect(8, 8, 786, 383));
    QCOMPARE(fx.readings->meReadings->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Tab and Shift+Tab in the readings pane type nothing.
    QTest::keyClick(fx.readings->meReadings, Qt::Key_Tab);
    QTest::keyClick(fx.readings->meReadings, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(paneLines(fx.readings->meReadings), QStringList{QStringLiteral("meReadings")});
    // The bar graph lines up: stars, blanks and digits take the same width.
    const QFontMetricsF fm(fx.readings->meReadings->font());
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("*")), fm.horizontalAdvance(QStringLiteral(" ")));
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("~")), fm.horizontalAdvance(QStringLiteral("5")));
    // A title and nothing else: no system menu, no minimise, maximise or
    // close box, which Qt turns into window manager hints of moving and
    // resizing only.
    QCOMPARE(fx.readings->windowFlags(),
             Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QVERIFY(fx.readings->isVisible());
}

void TestWindow::tabWalksTheWholeOrder_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<bool>("repeatMode");
    QTest::newRow("Tab") << false << false;
    QTest::newRow("Shift+Tab") << true << false;
    // "Take One  Tture Reading" is disabled then and is passed over.
    QTest::newRow("Tab in repeat mode") << false << true;
}

void TestWindow::tabWalksTheWholeOrder()
{
    QFETCH(bool, backwards);
    QFETCH(bool, repeatMode);

    ProgramFixture fx;
    CHECKED(fx.start());
    Tqvr264f1 *f = fx.form;
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->buQuit));
    if (repeatMode) {
        f->buReadRepeatedlyToggle->click();
        QVERIFY(!f->buTakeTture->isEnabled());
        f->buQuit->setFocus();
    }
    // The hidden test button takes no focus.
    QList<QWidget *> order{f->buQuit,
                           f->buTakeTture,
                           f->meMsgs,
                           f->eAdapterType,
                           f->ePortNum,
                           f->eChipID0,
                           f->meMsgsConcise,
                           f->cbShowRawValues,
                           f->eWaitBetweenHalvesOfTtureRead,
                           f->buReadRepeatedlyToggle};
    if (repeatMode)
        order.removeOne(f->buTakeTture);
    if (backwards)
        std::reverse(order.begin() + 1, order.end());
    const QString paneText = f->meMsgs->toPlainText();
    // Twice round, so the step from the last control back to the first counts.
    for (int i = 1; i <= 2 * order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget *expected = order[i % order.size()];
        QVERIFY2(QApplication::focusWidget() == expected,
                 qPrintable(QStringLiteral("step %1: expected %2, focus on %3")
                                .arg(i)
                                .arg(expected->objectName(),
                                     QApplication::focusWidget()
                                         ? QApplication::focusWidget()->objectName()
                                         : QStringLiteral("nothing"))));
    }
    // The panes move the focus on instead of taking a tab character.
    QCOMPARE(f->meMsgs->toPlainText(), paneText);
    QVERIFY(!f->meMsgsConcise->toPlainText().contains(QLatin1Char('\t')));
    if (repeatMode)
        f->buReadRepeatedlyToggle->click();
}

void TestWindow::activation_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("newSessions");

    QTest::newRow("back from the readings window") << QStringLiteral("readings") << 1;
    QTest::newRow("back from another application") << QStringLiteral("other application") << 0;
    QTest::newRow("back from the program's own message box") << QStringLiteral("message box") << 1;
}

void TestWindow::activation()
{
    QFETCH(QString, from);
    QFETCH(int, newSessions);

    ProgramFixture fx;
    CHECKED(fx.start());
    const int32_t firstHandle = fx.form->liSessHdl;
    fx.mark();

    if (from == QLatin1String("readings")) {
        fx.activateReadings();
    } else if (from == QLatin1String("other application")) {
        QApplication::setActiveWindow(nullptr);
        QCoreApplication::processEvents();
    } else {
        // A chip ID that does not convert brings up the error box.
        fx.form->eChipID0->setText(QStringLiteral("zz"));
        QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
        QCOMPARE(fx.boxes.texts.size(), 1);
    }
    fx.activateMain();
    QTest::qWait(50);

    const auto calls = fx.callsSinceMark();
    QCOMPARE(int(callsOf(calls, Function::TMExtendedStartSession).size()), newSessions);
    QCOMPARE(int(callsOf(calls, Function::TMSetup).size()), newSessions);
    // The earlier session is not ended, only its handle overwritten.
    QVERIFY(callsOf(calls, Function::TMEndSession).empty());
    QCOMPARE(versionLines(fx.form), 1 + newSessions);
    if (newSessions)
        QVERIFY(fx.form->liSessHdl != firstHandle);
}

void TestWindow::newPortTakesEffectAtNextActivation()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->ePortNum->setText(QStringLiteral("98"));
    QCOMPARE(fx.form->siPortNum, int16_t(98));
    fx.mark();
    QTest::mouseClick(fx.form->buTakeTture, Qt::LeftButton);
    // Still the session on port 99: the default chip ID is looked for there.
    QVERIFY(callsOf(fx.callsSinceMark(), Function::TMExtendedStartSession).empty());

    fx.activateReadings();
    fx.activateMain();
    QTRY_COMPARE(versionLines(fx.form), 2);
    const auto starts = callsOf(fx.callsSinceMark(), Function::TMExtendedStartSession);
    QCOMPARE(int(starts.size()), 1);
    QCOMPARE(starts[0].args, (std::vector<int32_t>{98, 99}));
}

void TestWindow::failedStart_data()
{
    QTest::addColumn<tmex::seam::Function>("function");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("endSessions");

    QTest::newRow("session start gives 0")
        << Function::TMExtendedStartSession << 0
        << QStringLiteral("Call of TMExtendedStartSession failed. Shutting down.") << 0;
    QTest::newRow("session start gives an error")
        << Function::TMExtendedStartSession << -201
        << QStringLiteral("Call of TMExtendedStartSession failed. Shutting down.") << 0;
    QTest::newRow("set-up gives 2")
        << Function::TMSetup << 2 << QStringLiteral("Call of TMSetup failed. Shutting down.") << 1;
    QTest::newRow("set-up gives 0")
        << Function::TMSetup << 0 << QStringLiteral("Call of TMSetup failed. Shutting down.") << 1;
}

void TestWindow::failedStart()
{
    QFETCH(tmex::seam::Function, function);
    QFETCH(int, result);
    QFETCH(QString, box);
    QFETCH(int, endSessions);

    ProgramFixture fx;
    // Every start would fail: nothing may try again once the first has.
    tmex::seam::failCall(function, 1, result, std::nullopt, 100);
    CHECKED(fx.start(/*activate=*/false, /*fastConversions=*/false));
    // A return to the main window while the failure box is open.
    fx.boxes.whileOpen = [&fx] {
        fx.activateReadings();
        fx.activateMain();
        QCoreApplication::processEvents();
    };
    fx.activateMain();
    QTRY_COMPARE(fx.closedCount, 1);

    QCOMPARE(fx.boxes.texts, QStringList{box});
    QVERIFY(!fx.form->isVisible());
    QCOMPARE(versionLines(fx.form), 1);
    const auto calls = tmex::seam::calls();
    QCOMPARE(int(callsOf(calls, Function::TMExtendedStartSession).size()), 1);
    QCOMPARE(int(callsOf(calls, Function::TMSetup).size()), endSessions);
    QCOMPARE(int(callsOf(calls, Function::TMEndSession).size()), endSessions);
    QCOMPARE(ProgramFixture::readSettings(), kTwelveLines);

    // Later returns to the window bring up nothing more.
    fx.activateReadings();
    fx.activateMain();
    QTest::qWait(250);
    QCOMPARE(fx.boxes.texts.size(), 1);
    QCOMPARE(int(callsOf(tmex::seam::calls(), Function::TMExtendedStartSession).size()), 1);
}

void TestWindow::quitAndCloseBoxAlike_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Quit button") << false;
    QTest::newRow("close box") << true;
}

void TestWindow::quitAndCloseBoxAlike()
{
    QFETCH(bool, closeBox);

    ProgramFixture fx;
    CHECKED(fx.start(true, /*fastConversions=*/false));
    const int32_t handle = fx.form->liSessHdl;
    fx.mark();
    if (closeBox)
        userCloseRequest(fx.form);
    else
        QTest::mouseClick(fx.form->buQuit, Qt::LeftButton);

    QCOMPARE(fx.closedCount, 1);
    QVERIFY(!fx.form->isVisible());
    const auto ends = callsOf(fx.callsSinceMark(), Function::TMEndSession);
    QCOMPARE(int(ends.size()), 1);
    QCOMPARE(ends[0].args, std::vector<int32_t>{handle});
    QCOMPARE(ProgramFixture::readSettings(), kTwelveLines);
    QVERIFY(fx.boxes.texts.isEmpty());
}

void TestWindow::readingsWindowRefusesTheUsersClose()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    userCloseRequest(fx.readings);
    QCoreApplication::processEvents();
    QVERIFY(fx.readings->isVisible());
    QCOMPARE(fx.closedCount, 0);
    // The program's own close at its end goes through.
    QVERIFY(fx.readings->close());
    QVERIFY(!fx.readings->isVisible());
}

void TestWindow::readingsWindowReturnsToItsNormalState_data()
{
    QTest::addColumn<int>("state");
    // Window managers that give every window these buttons, whatever its
    // hints, set these states.
    QTest::newRow("minimised") << int(Qt::WindowMinimized);
    QTest::newRow("maximised") << int(Qt::WindowMaximized);
    QTest::newRow("full screen") << int(Qt::WindowFullScreen);
}

void TestWindow::readingsWindowReturnsToItsNormalState()
{
    QFETCH(int, state);
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.readings->setWindowState(Qt::WindowStates(state));
    QTRY_COMPARE(fx.readings->windowState(), Qt::WindowNoState);
    QVERIFY(fx.readings->isVisible());
    QCOMPARE(fx.readings->size(), QSize(672, 314));
}

void TestWindow::settingsLoad_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("boxes");  // port, adapter, chip ID, allowance
    QTest::addColumn<bool>("rawShown");
    QTest::addColumn<int>("portNum");

    QTest::newRow("lower-case names, no")
        << QByteArray("[port]\r\nnumber=97\r\n[view]\r\nshow raw values=no\r\n")
        << QStringList{"97", "99", "1111.2222.3333.4444", "1000"} << false << 97;
    QTest::newRow("yes with blanks")
        << QByteArray("[View]\r\nShow Raw Values  =  yes  \r\n")
        << QStringList{"99", "99", "1111.2222.3333.4444", "1000"} << true << 99;
    QTest::newRow("quoted port number")
        << QByteArray("[Port]\nNumber=\"7\"\n")
        << QStringList{"7", "99", "1111.2222.3333.4444", "1000"} << true << 7;
    QTest::newRow("abc as port number")
        << QByteArray("[Port]\r\nNumber=abc\r\n")
        << QStringList{"abc", "99", "1111.2222.3333.4444", "1000"} << true << 0;
    QTest::newRow("True is not Yes")
        << QByteArray(
               "[View]\r\nShow Raw Values=True\r\n[Timings]\r\nTture Conversion Allowance=1600\r\n")
        << QStringList{"99", "99", "1111.2222.3333.4444", "1600"} << false << 99;
    QTest::newRow("empty value is not the default")
        << QByteArray("[Chip]\r\nID-Chip A=\r\n[View]\r\nShow Raw Values=\r\n")
        << QStringList{"99", "99", "", "1000"} << false << 99;
}

void TestWindow::settingsLoad()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, boxes);
    QFETCH(bool, rawShown);
    QFETCH(int, portNum);

    ProgramFixture fx;
    CHECKED(ProgramFixture::writeSettings(file));
    CHECKED(fx.start(false, false));
    QCOMPARE(fx.form->ePortNum->text(), boxes[0]);
    QCOMPARE(fx.form->eAdapterType->text(), boxes[1]);
    QCOMPARE(fx.form->eChipID0->text(), boxes[2]);
    QCOMPARE(fx.form->eWaitBetweenHalvesOfTtureRead->text(), boxes[3]);
    QCOMPARE(fx.form->cbShowRawValues->isChecked(), rawShown);
    QCOMPARE(int(fx.form->siPortNum), portNum);
    QVERIFY(fx.boxes.texts.isEmpty());
}

void TestWindow::settingsKeepWhatTheBoxesHold()
{
    {
        ProgramFixture fx;
        CHECKED(ProgramFixture::writeSettings(
            "; kept\r\n[Port]\r\nNumber = \"7\"\r\n; mine\r\nExtra=1\r\nAdapterType=99\r\n"));
        CHECKED(fx.start(false, false));
        QCOMPARE(fx.form->siPortNum, int16_t(7));
        fx.form->ePortNum->clear();
        QTest::keyClicks(fx.form->ePortNum, QStringLiteral("abc"));
        // Letters leave the field as it was.
        QCOMPARE(fx.form->siPortNum, int16_t(7));
        fx.form->eChipID0->setText(QStringLiteral("8300.0007.5A3C.2128"));
        fx.form->cbShowRawValues->setChecked(false);
        fx.form->eWaitBetweenHalvesOfTtureRead->setText(QStringLiteral("1600"));
        QTest::mouseClick(fx.form->buQuit, Qt::LeftButton);
        QCOMPARE(ProgramFixture::readSettings(),
                 QByteArray(
                     "; kept\r\n[Port]\r\nNumber=abc\r\n; mine\r\nExtra=1\r\nAdapterType=99\r\n\r\n"
                     "[Chip]\r\nID-Chip A=8300.0007.5A3C.2128\r\n\r\n"
                     "[Timings]\r\nTture Conversion Allowance=1600\r\n\r\n"
                     "[View]\r\nShow Raw Values=No\r\n"));
        // Read back at the next start.
        const QByteArray saved = ProgramFixture::readSettings();
        delete fx.readings;
        fx.readings = nullptr;
        delete fx.form;
        fx.form = nullptr;
        CHECKED(ProgramFixture::writeSettings(saved));
        CHECKED(fx.start(false, false));
        QCOMPARE(fx.form->ePortNum->text(), QStringLiteral("abc"));
        QCOMPARE(fx.form->siPortNum, int16_t(0));
        QCOMPARE(fx.form->eChipID0->text(), QStringLiteral("8300.0007.5A3C.2128"));
        QVERIFY(!fx.form->cbShowRawValues->isChecked());
        QCOMPARE(fx.form->wConversionAllowance(), uint16_t(1600));
    }
}

void TestWindow::twoInstancesShareTheSettingsFile()
{
    ProgramFixture fx;
    CHECKED(ProgramFixture::writeSettings(
        "; written by hand\r\n[Port]\r\nNumber=99\r\nAdapterType=99\r\nSpare=kept\r\n"));
    CHECKED(fx.start());
    // A second program beside the first reads the same file.
    std::unique_ptr<Tqvr264f1> second(new Tqvr264f1);
    second->show();
    QCOMPARE(second->ePortNum->text(), QStringLiteral("99"));

    fx.form->ePortNum->setText(QStringLiteral("98"));
    QTest::mouseClick(fx.form->buQuit, Qt::LeftButton);
    QVERIFY(ProgramFixture::readSettings().contains("Number=98\r\n"));

    // The last to close writes what its own boxes hold: the first one's port
    // is gone, the lines added by hand stay.
    second->eChipID0->setText(QString::fromLatin1(kB20Id));
    second->close();
    const QByteArray saved = ProgramFixture::readSettings();
    QVERIFY2(saved.contains("Number=99\r\n"), saved.constData());
    QVERIFY2(saved.contains("ID-Chip A=8300.0007.5A3C.2128\r\n"), saved.constData());
    QVERIFY2(saved.startsWith("; written by hand\r\n"), saved.constData());
    QVERIFY2(saved.contains("Spare=kept\r\n"), saved.constData());
}

void TestWindow::unreadableSettingsFile()
{
    ProgramFixture fx;
    // A folder where the file should be: it can neither be read nor replaced.
    QVERIFY(QDir().mkpath(ProgramFixture::settingsPath()));
    CHECKED(fx.start(/*activate=*/false, false));
    QCOMPARE(fx.boxes.texts.size(), 1);
    QVERIFY2(fx.boxes.texts[0].startsWith(
                 QLatin1String("The settings could not be read; the defaults are used. ")),
             qPrintable(fx.boxes.texts[0]));
    QVERIFY2(fx.boxes.texts[0].contains(ProgramFixture::settingsPath()),
             qPrintable(fx.boxes.texts[0]));
    // The window is complete and holds the defaults.
    QVERIFY(fx.form->buTmpTestThing->isHidden());
    QCOMPARE(fx.form->ePortNum->text(), QStringLiteral("99"));
    QCOMPARE(fx.form->eWaitBetweenHalvesOfTtureRead->text(), QStringLiteral("1000"));
    QVERIFY(fx.form->cbShowRawValues->isChecked());
    fx.activateMain();
    QTRY_COMPARE(versionLines(fx.form), 1);

    // The save fails too: said in a box, and the close still completes.
    QTest::mouseClick(fx.form->buQuit, Qt::LeftButton);
    QCOMPARE(fx.boxes.texts.size(), 2);
    QVERIFY2(fx.boxes.texts[1].startsWith(QLatin1String("The settings were not saved: ")),
             qPrintable(fx.boxes.texts[1]));
    QVERIFY2(fx.boxes.texts[1].contains(ProgramFixture::settingsPath()),
             qPrintable(fx.boxes.texts[1]));
    QCOMPARE(fx.closedCount, 1);
    QVERIFY(!fx.form->isVisible());
    QCOMPARE(int(callsOf(tmex::seam::calls(), Function::TMEndSession).size()), 1);
}

// The settings file is a link to a folder that is not there: the close's
// box says which file could not be written, and the link stays as it was.
void TestWindow::settingsLinkWhoseFileCannotBeMade()
{
    ProgramFixture fx;
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("gone/settings.txt"));
    ProgramFixture::removeSettings();
    QVERIFY(QFile::link(target, ProgramFixture::settingsPath()));
    CHECKED(fx.start());
    QVERIFY(fx.boxes.texts.isEmpty());
    QTest::mouseClick(fx.form->buQuit, Qt::LeftButton);
    QCOMPARE(fx.boxes.texts.size(), 1);
    const QString want =
        QStringLiteral("Cannot write the file \"%1\" (the file that the link \"%2\" leads to)")
            .arg(target, ProgramFixture::settingsPath());
    QVERIFY2(fx.boxes.texts[0].startsWith(QLatin1String("The settings were not saved: ")),
             qPrintable(fx.boxes.texts[0]));
    QVERIFY2(fx.boxes.texts[0].contains(want), qPrintable(fx.boxes.texts[0]));
    QCOMPARE(QFileInfo(ProgramFixture::settingsPath()).symLinkTarget(), target);
    QFile::remove(ProgramFixture::settingsPath());
}

void TestWindow::numericBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");  // the field afterwards

    QTest::newRow("70000 ms wraps to 4464") << "wait"
                                            << "70000" << 4464;
    QTest::newRow("-1 ms is 65535") << "wait"
                                    << "-1" << 65535;
    QTest::newRow("adapter 65535 is -1") << "adapter"
                                         << "65535" << -1;
    QTest::newRow("port -32769 wraps to 32767") << "port"
                                                << "-32769" << 32767;
    QTest::newRow("port with blanks") << "port"
                                      << " 42 " << 42;
    QTest::newRow("hexadecimal is no number here") << "port"
                                                   << "$10" << 99;
    QTest::newRow("letters keep the last value") << "port"
                                                 << "abc" << 99;
    QTest::newRow("empty keeps the last value") << "adapter"
                                                << "" << 99;
    QTest::newRow("beyond 32 bits keeps the last value") << "wait"
                                                         << "2147483648" << 1000;
    QTest::newRow("lowest 32-bit number") << "wait"
                                          << "-2147483648" << 0;
}

void TestWindow::numericBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(int, value);

    ProgramFixture fx;
    CHECKED(fx.start(false, false));
    Tqvr264f1 *f = fx.form;
    QLineEdit *edit = box == QLatin1String("wait")   ? f->eWaitBetweenHalvesOfTtureRead
                      : box == QLatin1String("port") ? f->ePortNum
                                                     : f->eAdapterType;
    edit->setText(text);
    const int got = box == QLatin1String("wait")   ? int(f->wConversionAllowance())
                    : box == QLatin1String("port") ? int(f->siPortNum)
                                                   : int(f->siAdapterType);
    QCOMPARE(got, value);
    QCOMPARE(edit->text(), text);
}

void TestWindow::typingKeyByKey()
{
    ProgramFixture fx;
    CHECKED(fx.start(false, false));
    QList<int> seen;
    QObject::connect(fx.form->eWaitBetweenHalvesOfTtureRead, &QLineEdit::textChanged, fx.form,
                     [&] { seen << fx.form->wConversionAllowance(); });
    fx.form->eWaitBetweenHalvesOfTtureRead->clear();
    seen.clear();
    QTest::keyClicks(fx.form->eWaitBetweenHalvesOfTtureRead, QStringLiteral("1600"));
    QCOMPARE(seen, (QList<int>{1, 16, 160, 1600}));
}

void TestWindow::chipIdBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<QList<int>>(
        "words");  // words 0..7 afterwards (-7: unchanged); empty: not looked at
    QTest::addColumn<QString>("error");

    QTest::newRow("dotted default")
        << "1111.2222.3333.4444"
        << "1111222233334444" << true << QList<int>{0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11}
        << "";
    QTest::newRow("lower case as typed")
        << "8300.0007.5a3c.2128"
        << "830000075a3c2128" << true << QList<int>{0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}
        << "";
    QTest::newRow("15 digits: the last alone")
        << "830000075A3C212"
        << "830000075A3C212" << false << QList<int>{0x02, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}
        << "";
    // Words 7 to 1 are filled before the empty eighth pair fails; word 0
    // keeps its old value.
    QTest::newRow("only the first 20 characters")
        << "11.22.33.44.55.66.77.28"
        << "11223344556677" << false << QList<int>{-7, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}
        << "\"$\" is an invalid integer";
    QTest::newRow("18 characters: the first 16 convert")
        << "830000075A3C2128zz"
        << "830000075A3C2128zz" << false
        << QList<int>{0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83} << "";
    QTest::newRow("20 characters: the first 16 convert")
        << "830000075A3C2128ZZZZ"
        << "830000075A3C2128ZZZZ" << false
        << QList<int>{0x28, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83} << "";
    QTest::newRow("empty") << ""
                           << "" << false << QList<int>(8, -7) << "\"$\" is an invalid integer";
    QTest::newRow("not hexadecimal")
        << "8300.0007.5A3C.21G1"
        << "830000075A3C21G1" << false << QList<int>{-7, 0x21, 0x3C, 0x5A, 0x07, 0x00, 0x00, 0x83}
        << "\"$G1\" is an invalid integer";
    QTest::newRow("a blank in a pair")
        << "8300.0007.5A3C.21 8"
        << "830000075A3C21 8" << false << QList<int>{} << "\"$ 8\" is an invalid integer";
}

void TestWindow::chipIdBox()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(bool, wellFormed);
    QFETCH(QList<int>, words);
    QFETCH(QString, error);

    ProgramFixture fx;
    CHECKED(fx.start(false, false));
    Tqvr264f1 *f = fx.form;
    f->eChipID0->setText(QStringLiteral("x"));
    f->eChipID0->setText(text);
    QCOMPARE(f->sChipID[0], stored);
    QCOMPARE(f->boChipIDWellFormed(), wellFormed);
    for (int16_t &w : f->siaROM)
        w = -7;
    QString thrown;
    try {
        FillSIAROM(0);
    } catch (const EConvertError &e) {
        thrown = QString::fromUtf8(e.what());
    }
    QCOMPARE(thrown, error);
    if (!words.isEmpty()) {
        for (int i = 0; i < 8; ++i)
            QCOMPARE(int(f->siaROM[i]), words[i]);
    }
    QCOMPARE(int(f->siaROM[8]), -7);
    QCOMPARE(int(f->siaROM[9]), -7);
}

void TestWindow::testButton()
{
    ProgramFixture fx;
    CHECKED(fx.start());
    fx.form->buTmpTestThing->click();
    fx.form->buTmpTestThing->click();
    const QString lng = QStringLiteral(
        "Err seen at ((time)) when TMTouchbyte called: Unexpected code passed to sErrCodeToStr for "
        "bCallType 0. Prgm was at \"xxx\"");
    const QString cns = QStringLiteral("((time)) In code at:xxx saw err 5 on call TMTouchbyte");
    QCOMPARE(paneLines(fx.form->meMsgs),
             (QStringList{lng, lng, kVersionLine, QStringLiteral("meMsgs")}));
    QCOMPARE(paneLines(fx.form->meMsgsConcise),
             (QStringList{cns, cns, QStringLiteral("meMsgsConcise")}));
    QCOMPARE(fx.form->sTmp, cns);
}

void TestWindow::waitBriefly_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("countdown");  // ticks awaited

    QTest::newRow("1 ms: one pass, no tick awaited") << 1 << 0;
    QTest::newRow("10 ms: as 1 ms") << 10 << 0;
    QTest::newRow("11 ms: one tick") << 11 << 1;
    QTest::newRow("50 ms: four ticks") << 50 << 4;
}

void TestWindow::waitBriefly()
{
    QFETCH(int, ms);
    QFETCH(int, countdown);

    ProgramFixture fx;
    CHECKED(fx.start(false, false));
    QString seenInside;
    QMetaObject::invokeMethod(
        fx.form, [&] { seenInside = fx.form->laDebug->text(); }, Qt::QueuedConnection);
    QSignalSpy ticks(fx.form->tiWaitTimer, &QTimer::timeout);
    fx.form->WaitBriefly(uint16_t(ms));
    QCOMPARE(seenInside, QStringLiteral("WaitBriefly is executing ") + QString::number(countdown));
    QCOMPARE(fx.form->laDebug->text(), QStringLiteral("WaitBriefly timeout complete."));
    QVERIFY(!fx.form->tiWaitTimer->isActive());
    QCOMPARE(fx.form->tiWaitTimer->interval(), 11);
    // It waits for the ticks it counts down; on a slow machine one more may
    // fall due inside the last pass. Every tick counts down once.
    QVERIFY2(ticks.count() >= countdown, qPrintable(QString::number(ticks.count())));
    QCOMPARE(int(fx.form->siWaitABitTimeouts), countdown - int(ticks.count()));
    const int ticksAtEnd = int(ticks.count());
    QTest::qWait(40);
    QCOMPARE(int(ticks.count()), ticksAtEnd);
}

void TestWindow::waitBrieflyLongestCountdown()
{
    ProgramFixture fx;
    CHECKED(fx.start(false, false));
    // The first pass shows the whole countdown; the pause is then cut short.
    QString seenInside;
    QMetaObject::invokeMethod(
        fx.form,
        [&] {
            seenInside = fx.form->laDebug->text();
            fx.form->siWaitABitTimeouts = 0;
        },
        Qt::QueuedConnection);
    fx.form->WaitBriefly(65535);
    QCOMPARE(seenInside, QStringLiteral("WaitBriefly is executing 5957"));
    QCOMPARE(fx.form->laDebug->text(), QStringLiteral("WaitBriefly timeout complete."));
    QVERIFY(!fx.form->tiWaitTimer->isActive());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
