// The main window: creation, activation (the driver session), close, the
// buttons and the edit boxes. The reading itself is in qvr264u1_reading.cpp.
#include "app/qvr264u1.h"

#include <cstdio>
#include <exception>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/form_fonts.h"
#include "app/handler_errors.h"
#include "app/settings_file.h"
#include "app/start_options.h"
#include "app/window_activation.h"
#include "app/window_placement.h"
#include "common/text/str_to_int.h"
#include "common/widgets/smallhelpers.h"
#include "driver_support/failure_reasons.h"
#include "driver_support/port_devices.h"
#include "settings/file_error.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "ui_qvr264u1.h"

Tqvr264f1 *qvr264f1 = nullptr;

namespace {

constexpr int kReadRepeatedlyIntervalMs = 3000;
// A timer's interval when the window definition leaves it alone.
constexpr int kDefaultTimerIntervalMs = 1000;

// A numeric box's text to its field: the low 16 bits of the number, or
// nothing at all when the text is not one.
template <class T>
void StoreLow16(const QLineEdit *box, T &field)
{
    int32_t liValueL = 0;
    if (TryDecStrToInt(box->text(), liValueL))
        field = static_cast<T>(static_cast<uint16_t>(liValueL & 0xFFFF));
}

}  // namespace

template <class Fn>
void Tqvr264f1::RunHandler(Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        ShowHandlerError(this, QString::fromUtf8(e.what()));
    }
}

Tqvr264f1::Tqvr264f1(QWidget *parent) : QWidget(parent), ui(new Ui::Tqvr264f1)
{
    // The support routines and the error reports reach the window through
    // what it registers here, already while it is being created (the
    // settings load fills the boxes).
    qvr264f1 = this;
    RegisterTmexSupportFields({sChipID, siaROM, &liSessHdl});

    InstallFormFontSubstitutes();
    ui->setupUi(this);
    buQuit = ui->buQuit;
    buTakeTture = ui->buTakeTture;
    buTmpTestThing = ui->buTmpTestThing;
    buReadRepeatedlyToggle = ui->buReadRepeatedlyToggle;
    cbShowRawValues = ui->cbShowRawValues;
    eChipID0 = ui->eChipID0;
    eAdapterType = ui->eAdapterType;
    eWaitBetweenHalvesOfTtureRead = ui->eWaitBetweenHalvesOfTtureRead;
    ePortNum = ui->ePortNum;
    laBadFlaw = ui->laBadFlaw;
    laBadFlaw1 = ui->laBadFlaw1;
    laChipID0b = ui->laChipID0b;
    laPortNum = ui->laPortNum;
    laChipID0a = ui->laChipID0a;
    laAdapterType = ui->laAdapterType;
    laWaitBetweenHalvesOfTtureRead = ui->laWaitBetweenHalvesOfTtureRead;
    laThreeConstTweak = ui->laThreeConstTweak;
    laTutsURL = ui->laTutsURL;
    laDebug = ui->laDebug;
    laWaitBetweenHalvesOfTtureRead1 = ui->laWaitBetweenHalvesOfTtureRead1;
    meMsgsConcise = ui->meMsgsConcise;
    meMsgs = ui->meMsgs;
    RegisterReportTargets({meMsgs, meMsgsConcise, &sErrCodeToStr});

    // Qt Designer has no timers; they are made here, enabled as the window
    // definition has them, and FormCreate disables them before any tick.
    tiReadRepeatedly = new QTimer(this);
    tiReadRepeatedly->setObjectName(QStringLiteral("tiReadRepeatedly"));
    // Qt's coarse default may fire 5 % early or late; a reading is due every
    // 3000 ms, and a pause lasts whole 11 ms ticks.
    tiReadRepeatedly->setTimerType(Qt::PreciseTimer);
    tiReadRepeatedly->setInterval(kReadRepeatedlyIntervalMs);
    tiReadRepeatedly->start();
    tiWaitTimer = new QTimer(this);
    tiWaitTimer->setObjectName(QStringLiteral("tiWaitTimer"));
    tiWaitTimer->setTimerType(Qt::PreciseTimer);
    tiWaitTimer->setInterval(kDefaultTimerIntervalMs);
    tiWaitTimer->start();

    // uic applies only the size of a top-level form; the place is ours.
    PlaceOnScreen(this, QPoint(8, 114));
    // The labels size themselves to their texts, so no font clips them;
    // laDebug keeps its size, since its caption changes all the time.
    for (QLabel *laL : findChildren<QLabel *>()) {
        if (laL != laDebug)
            laL->adjustSize();
    }
    cbShowRawValues->adjustSize();
    // The hint under the chip ID box starts left of the box and runs under
    // its lower edge; where the font makes it wider than the gap, it moves
    // down just clear of the box.
    if (laChipID0b->geometry().intersects(eChipID0->geometry()))
        laChipID0b->move(laChipID0b->x(), eChipID0->geometry().bottom() + 1);
    laBadFlaw1->installEventFilter(this);
    eChipID0->installEventFilter(this);
    // The boxes take a text of any length; Qt's default would cut a long
    // settings value at 32767 characters, and the save would keep it cut.
    for (QLineEdit *eL : {eAdapterType, ePortNum, eWaitBetweenHalvesOfTtureRead, eChipID0})
        eL->setMaxLength(std::numeric_limits<int>::max());

    ConnectHandlers();
    // A window that has closed meanwhile (after the family check's box, or
    // the box of a failed settings save) starts no session that nothing
    // would end.
    WatchActivations(this, [this] {
        if (isVisible())
            RunHandler([this] { FormActivate(this); });
    });
    // The first control of the tab order has the focus when the window shows.
    buQuit->setFocus();

    RunHandler([this] { FormCreate(this); });
}

Tqvr264f1::~Tqvr264f1()
{
    if (qvr264f1 == this) {
        qvr264f1 = nullptr;
        RegisterTmexSupportFields({});
        RegisterReportTargets({});
    }
    delete ui;
}

void Tqvr264f1::ConnectEditBox(QLineEdit *box, void (Tqvr264f1::*handler)(QObject *))
{
    connect(box, &QLineEdit::textChanged, this,
            [this, box, handler] { RunHandler([this, box, handler] { (this->*handler)(box); }); });
}

void Tqvr264f1::ConnectHandlers()
{
    connect(buQuit, &QPushButton::clicked, this,
            [this] { RunHandler([this] { buQuitClick(buQuit); }); });
    connect(buTakeTture, &QPushButton::clicked, this,
            [this] { RunHandler([this] { buTakeTtureClick(buTakeTture); }); });
    connect(buReadRepeatedlyToggle, &QPushButton::clicked, this, [this] {
        RunHandler([this] { buReadRepeatedlyToggleClick(buReadRepeatedlyToggle); });
    });
    connect(buTmpTestThing, &QPushButton::clicked, this,
            [this] { RunHandler([this] { buTmpTestThingClick(buTmpTestThing); }); });
    ConnectEditBox(eAdapterType, &Tqvr264f1::eAdapterTypeChange);
    ConnectEditBox(ePortNum, &Tqvr264f1::ePortNumChange);
    ConnectEditBox(eWaitBetweenHalvesOfTtureRead, &Tqvr264f1::eWaitBetweenHalvesOfTtureReadChange);
    ConnectEditBox(eChipID0, &Tqvr264f1::eChipID0Change);
    // While a tick's error box is open the timer does not tick again: Qt
    // delivers no tick of a timer whose previous one is still being handled,
    // so the boxes do not pile up.
    connect(tiReadRepeatedly, &QTimer::timeout, this,
            [this] { RunHandler([this] { tiReadRepeatedlyTimer(tiReadRepeatedly); }); });
    connect(tiWaitTimer, &QTimer::timeout, this,
            [this] { RunHandler([this] { tiWaitTimerTimer(tiWaitTimer); }); });
}

bool Tqvr264f1::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == laBadFlaw1 && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
        RunHandler([this] { laBadFlaw1Click(laBadFlaw1); });
    if (watched == eChipID0 && e->type() == QEvent::ContextMenu) {
        const QPoint ptL = static_cast<QContextMenuEvent *>(e)->globalPos();
        RunHandler([this, ptL] { ShowChipIDMenu(ptL); });
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void Tqvr264f1::closeEvent(QCloseEvent *e)
{
    TCloseAction CloseAction = caHide;
    // A settings save that fails is reported (its text says what was not
    // saved) and the close still completes: a program whose folder is not
    // writable can still be quit.
    RunHandler([this, &CloseAction] { FormClose(this, CloseAction); });
    if (CloseAction == caNone) {
        e->ignore();
        return;
    }
    e->accept();
    // A closed main window starts no more readings of its own.
    tiReadRepeatedly->stop();
    emit closed();
}

void Tqvr264f1::FormCreate(QObject *)
{
    QCoreApplication::setApplicationName(QStringLiteral("QVR264"));
    setWindowTitle(QStringLiteral("QVR264- 1-Wire demostration. Version: ") + QLatin1String(vers));
    tiWaitTimer->stop();
    tiReadRepeatedly->stop();
    boReadingRepeatedly = false;
    try {
        LoadSettings(this);
    } catch (const IniFileError &e) {
        // Shown here rather than at the handler's edge, so that the window is
        // still completed below; the boxes hold the defaults.
        ShowHandlerError(this,
                         QStringLiteral("The settings could not be read; the defaults are used. ")
                             + QString::fromUtf8(e.what()));
    }
    UsePortDevices();
    portMemory.NoteLoaded(ePortNum->text(), eAdapterType->text());
    // The command line's port replaces the file's, through the boxes as a
    // loaded value does.
    if (StartOptions().sPortNum)
        ePortNum->setText(*StartOptions().sPortNum);
    if (StartOptions().sAdapterType)
        eAdapterType->setText(*StartOptions().sAdapterType);
    buTmpTestThing->hide();
}

void Tqvr264f1::UsePortDevices()
{
    QStringList badL;
    try {
        badL = ApplyPortDevices(TIniFile(sSettingsLoadPath()));
    } catch (const IniFileError &) {
        return;  // the settings load has said so already
    }
    if (!badL.isEmpty())
        ShowMessage(
            this,
            QStringLiteral("Some [Port Devices] entries of the settings file cannot be used; "
                           "they stay in the file as they are."),
            badL.join(QLatin1Char('\n')));
}

QString Tqvr264f1::sWithLockOutHint(const QString &sReason) const
{
    const QString sHintL = portMemory.sLockOutHint(siPortNum, siAdapterType);
    return sHintL.isEmpty() ? sReason : sReason + QStringLiteral("\n\n") + sHintL;
}

void Tqvr264f1::FormActivate(QObject *)
{
    // A start or set-up that failed has closed the window; trying again
    // would only bring up the same box.
    if (boStartFailedM)
        return;
    boSessionValid = true;
    liSessHdl = TMExtendedStartSession(siPortNum, siAdapterType, nullptr);
    if (liSessHdl <= 0) {
        boSessionValid = false;
        boStartFailedM = true;
        portMemory.NoteFailed();
        ShowMessage(this, QStringLiteral("Call of TMExtendedStartSession failed. Shutting down."),
                    sWithLockOutHint(sStartFailureReason()));
        close();
    }
    if (boSessionValid) {
        siTmp = TMSetup(liSessHdl);
        if (siTmp != kSetupOk) {
            boStartFailedM = true;
            portMemory.NoteFailed();
            // A failed start is said there by the driver; a failed set-up
            // only here.
            std::fprintf(stderr, "qvr264: %s\n",
                         qPrintable(sSetupFailureLine(siPortNum, siAdapterType)));
            ShowMessage(this, QStringLiteral("Call of TMSetup failed. Shutting down."),
                        sWithLockOutHint(sSetupFailureReason()));
            close();
        } else {
            portMemory.NoteOpened(siPortNum, siAdapterType);
        }
    }
    InsertLineOnTop(meMsgs, QStringLiteral("Version of Tmex_Support unit used in this is: ")
                                + sVerTmex_Support());
}

void Tqvr264f1::FormClose(QObject *, TCloseAction &)
{
    if (boSessionValid)
        siTmp = TMEndSession(liSessHdl);
    SaveSettings(this);
}

void Tqvr264f1::buQuitClick(QObject *)
{
    close();
}

void Tqvr264f1::buTakeTtureClick(QObject *)
{
    TakeAndDisplayReading();
}

void Tqvr264f1::buReadRepeatedlyToggleClick(QObject *)
{
    if (boReadingRepeatedly) {
        boReadingRepeatedly = false;
        buReadRepeatedlyToggle->setText(QLatin1String(kBuLableReadRepeatedlyTurnOn));
        tiReadRepeatedly->stop();
        buTakeTture->setEnabled(true);
        return;
    }
    // Switching on starts with a reading; while another reading runs, that
    // reading is dropped (TakeAndDisplayReading refuses it) and the switch
    // still happens.
    TakeAndDisplayReading();
    boReadingRepeatedly = true;
    buReadRepeatedlyToggle->setText(QLatin1String(kBuLableReadRepeatedlyTurnOff));
    tiReadRepeatedly->start();
    buTakeTture->setEnabled(false);
}

void Tqvr264f1::tiReadRepeatedlyTimer(QObject *)
{
    TakeAndDisplayReading();
}

void Tqvr264f1::buTmpTestThingClick(QObject *)
{
    sTmp = ReportErr(0, 5, QStringLiteral("TMTouchbyte"), QStringLiteral("xxx"));
    InsertLineOnTop(meMsgsConcise, sTmp);
}

void Tqvr264f1::eAdapterTypeChange(QObject *)
{
    StoreLow16(eAdapterType, siAdapterType);
}

void Tqvr264f1::ePortNumChange(QObject *)
{
    StoreLow16(ePortNum, siPortNum);
}

void Tqvr264f1::eWaitBetweenHalvesOfTtureReadChange(QObject *)
{
    StoreLow16(eWaitBetweenHalvesOfTtureRead, wWaitBetweenHalvesOfTtureRead);
}

void Tqvr264f1::eChipID0Change(QObject *)
{
    // A slot holds at most 20 characters; the rest is dropped.
    QString sTmpLMinusDecimals = eChipID0->text().left(20);
    sTmpLMinusDecimals.remove(QLatin1Char('.'));
    sChipID[0] = sTmpLMinusDecimals;

    boGoodChipID0 = true;
    if (sTmpLMinusDecimals.size() != 16)
        boGoodChipID0 = false;
    for (QChar c : sTmpLMinusDecimals) {
        if (!QStringLiteral("0123456789ABCDEF").contains(c.toUpper()))
            boGoodChipID0 = false;
    }
}

void Tqvr264f1::laBadFlaw1Click(QObject *) {}
