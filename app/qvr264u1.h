// The main window: the settings boxes, the reading buttons, the two message
// panes, the driver session (opened at every activation, ended at close) and
// the reading transaction with its pauses.
#ifndef APP_QVR264U1_H
#define APP_QVR264U1_H

#include <cstdint>

#include <QString>
#include <QWidget>

#include "app/port_memory.h"
#include "driver_support/tmex_support.h"
#include "settings/settings_location.h"
#include "tmexdriver/api/IBTMEXPW.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QTimer;

namespace Ui {
class Tqvr264f1;
}

inline constexpr const char vers[] = "22 Aug 16";
inline constexpr const char *kIniFileName = kSettingsFileName;
inline constexpr const char kBuLableReadRepeatedlyTurnOn[] = "Read Tture Repeatedly";
inline constexpr const char kBuLableReadRepeatedlyTurnOff[] = "Stop Reading Repeatedly";

// What a close handler may do with the close it is told about.
enum TCloseAction {
    caNone,
    caHide,
    caFree,
    caMinimize
};

class Tqvr264f1 : public QWidget {
    Q_OBJECT

public:
    explicit Tqvr264f1(QWidget *parent = nullptr);
    ~Tqvr264f1() override;

    // The controls, set from the form after setupUi, so that the support
    // routines and the error reports reach them through qvr264f1.
    QPushButton *buQuit = nullptr;
    QPushButton *buTakeTture = nullptr;
    QPushButton *buTmpTestThing = nullptr;
    QPushButton *buReadRepeatedlyToggle = nullptr;
    QCheckBox *cbShowRawValues = nullptr;
    QLineEdit *eChipID0 = nullptr;
    QLineEdit *eAdapterType = nullptr;
    QLineEdit *eWaitBetweenHalvesOfTtureRead = nullptr;
    QLineEdit *ePortNum = nullptr;
    QLabel *laBadFlaw = nullptr;
    QLabel *laBadFlaw1 = nullptr;
    QLabel *laChipID0b = nullptr;
    QLabel *laPortNum = nullptr;
    QLabel *laChipID0a = nullptr;
    QLabel *laAdapterType = nullptr;
    QLabel *laWaitBetweenHalvesOfTtureRead = nullptr;
    QLabel *laThreeConstTweak = nullptr;
    QLabel *laTutsURL = nullptr;
    QLabel *laDebug = nullptr;
    QLabel *laWaitBetweenHalvesOfTtureRead1 = nullptr;
    QPlainTextEdit *meMsgsConcise = nullptr;
    QPlainTextEdit *meMsgs = nullptr;
    QTimer *tiReadRepeatedly = nullptr;
    QTimer *tiWaitTimer = nullptr;

private:
    uint8_t bTmp = 0;
    bool boSessionValid = false;
    bool boGoodChipID0 = false;
    bool boReadingRepeatedly = false;
    uint16_t wWaitBetweenHalvesOfTtureRead = 0;

public:
    QString sTmp;
    uint8_t staBuffForOneWire[kTmexStateBufferSize] = {};
    QString sChipID[2];
    int16_t siaROM[10] = {};
    int32_t liSessHdl = 0;
    int16_t siTmp = 0;
    int16_t siPortNum = 0;
    int16_t siAdapterType = 0;
    int16_t siWaitABitTimeouts = 0;
    TudrTryTMEX0 udrTmpTryTMEX0;
    // The port values the settings save writes (app/port_memory.h).
    TPortMemory portMemory;

    // Handlers. None of them looks at Sender.
    void buQuitClick(QObject *Sender);
    void buReadRepeatedlyToggleClick(QObject *Sender);
    void buTakeTtureClick(QObject *Sender);
    void buTmpTestThingClick(QObject *Sender);
    void eAdapterTypeChange(QObject *Sender);
    void eChipID0Change(QObject *Sender);
    void ePortNumChange(QObject *Sender);
    void eWaitBetweenHalvesOfTtureReadChange(QObject *Sender);
    void FormActivate(QObject *Sender);
    void FormClose(QObject *Sender, TCloseAction &CloseAction);
    void FormCreate(QObject *Sender);
    void laBadFlaw1Click(QObject *Sender);
    void tiReadRepeatedlyTimer(QObject *Sender);
    void tiWaitTimerTimer(QObject *Sender);

    // One reading, from the first driver call to the line in the readings
    // window. A request made while a reading is in progress is dropped.
    void TakeAndDisplayReading();
    // Sleeps the window thread: nothing repaints or reacts meanwhile.
    void WaitABit(uint16_t wMs);
    // Pauses while window messages go on being handled.
    void WaitBriefly(uint16_t wMs);

    // True from the start of a reading to its end, its pauses and its
    // message box included.
    bool boReadingInProgress() const { return boReadingInProgressM; }
    // The conversion allowance in force, in milliseconds.
    uint16_t wConversionAllowance() const { return wWaitBetweenHalvesOfTtureRead; }
    bool boRepeatMode() const { return boReadingRepeatedly; }
    bool boChipIDWellFormed() const { return boGoodChipID0; }
    // A session start or port set-up failed and closed the window.
    bool boStartFailed() const { return boStartFailedM; }

signals:
    // The main window has closed: its close handler has run and the program
    // is to end once control is back in the event loop.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // The steps of TakeAndDisplayReading, in its order. Each step that can
    // fail writes its line on top of meMsgs and sets boErrSeen; a step is
    // not taken once boErrSeen is set, but where the reading says so.
    static constexpr int kScratchpadBytes = 9;
    void SelectChip(bool &boErrSeen);
    void StartConversion(bool &boErrSeen);
    void AddressScratchpad(bool &boErrSeen);
    void ReadScratchpad(uint8_t (&baScratchpad)[kScratchpadBytes], bool &boErrSeen);
    void CheckScratchpad(const uint8_t (&baScratchpad)[kScratchpadBytes], bool &boErrSeen);
    void DisplayReading(uint8_t bTtureLo, uint8_t bTtureHi);
    void ReportStep(const QString &sText, bool &boErrSeen);
    void ReportAccess(const QString &sZeroText, const QString &sErrorText, bool &boErrSeen);
    void SendCommand(int16_t siCommand, const char *sName, bool &boErrSeen);
    void SetLevel(int16_t siLevel, const char *sWhat, bool &boErrSeen);

    void ConnectHandlers();
    // Gives the driver the settings file's [Port Devices]; says in a box
    // which entries it cannot use.
    void UsePortDevices();
    // A failure box's reason, with a word on the way out of a port that the
    // close would keep although it failed.
    QString sWithLockOutHint(const QString &sReason) const;
    void ConnectEditBox(QLineEdit *box, void (Tqvr264f1::*handler)(QObject *));
    // Runs one handler; an error escaping it is shown in a message box here,
    // so that it never crosses Qt's own frames.
    template <class Fn>
    void RunHandler(Fn &&fn);
    // The chip ID box's context menu (app/qvr264u1_chip_menu.cpp).
    void ShowChipIDMenu(const QPoint &globalPos);
    void AddChipsOnNetwork(QMenu *menu);

    Ui::Tqvr264f1 *ui;
    bool boReadingInProgressM = false;
    bool boStartFailedM = false;
};

extern Tqvr264f1 *qvr264f1;

#endif
