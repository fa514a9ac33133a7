// One temperature reading and the two pauses inside it.
#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/handler_errors.h"
#include "app/qvr264u1.h"
#include "app/readings_window.h"
#include "common/text/str_to_int.h"
#include "common/widgets/smallhelpers.h"
#include "measure/reading_line.h"
#include "measure/ttureconversions.h"
#include "tmexdriver/api/tmex_extensions.h"

namespace {

namespace thermometer = tmex::thermometer;

// The pause asked for between two scratchpad byte reads, in milliseconds.
constexpr uint16_t kWaitBetweenTouchByte = 1;
constexpr int kWaitTimerIntervalMs = 11;
// After a command byte, reading back all ones means the line is held low.
constexpr int16_t kShortedAnswer = 255;
const char *const kByteTags[] = {"16822a", "16822b", "16822c", "16822d", "16822e",
                                 "16822f", "16822g", "16822h", "16822i"};

// Marks a reading as in progress for as long as it lives, also when an
// error ends the reading early.
class TReadingMark {
public:
    explicit TReadingMark(bool &flag) : flag_(flag) { flag_ = true; }
    ~TReadingMark() { flag_ = false; }
    TReadingMark(const TReadingMark &) = delete;
    TReadingMark &operator=(const TReadingMark &) = delete;

private:
    bool &flag_;
};

QString sHexBytes(const uint8_t *bytes, int count)
{
    QString sL;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            sL += QLatin1Char(' ');
        sL += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return sL;
}

}  // namespace

void Tqvr264f1::TakeAndDisplayReading()
{
    // The pauses below let other handlers run; a second reading started
    // there would put its whole exchange into the middle of this one's
    // scratchpad read.
    if (boReadingInProgressM)
        return;
    TReadingMark markL(boReadingInProgressM);

    bool boErrSeen = false;
    uint8_t baScratchpadL[kScratchpadBytes] = {};

    StartConversion(boErrSeen);
    AddressScratchpad(boErrSeen);
    ReadScratchpad(baScratchpadL, boErrSeen);
    CheckScratchpad(baScratchpadL, boErrSeen);
    if (boErrSeen)
        return;
    DisplayReading(baScratchpadL[0], baScratchpadL[1]);
}

void Tqvr264f1::ReportStep(const QString &sText, bool &boErrSeen)
{
    InsertLineOnTop(meMsgs, sText);
    boErrSeen = true;
}

void Tqvr264f1::SelectChip(bool &boErrSeen)
{
    bTmp = 0;
    FillSIAROM(bTmp);
    siTmp = TMRom(liSessHdl, staBuffForOneWire, siaROM);
    if (siTmp < 0)
        ReportStep(QStringLiteral("TMRom call returned an error:") + QString::number(siTmp),
                   boErrSeen);
}

void Tqvr264f1::ReportAccess(const QString &sZeroText, const QString &sErrorText, bool &boErrSeen)
{
    // An access call's result is in siTmp: 0 means no chip answered. Where
    // the driver found the line shorted or held low (a kernel master tells
    // it only by the zeros the line sends), the pane says so too.
    if (siTmp == 0) {
        ReportStep(sZeroText, boErrSeen);
        if (tmex::lineCondition() == tmex::LineCondition::Shorted)
            InsertLineOnTop(meMsgs, QStringLiteral("The MicroLan is held low: ")
                                        + QString::fromStdString(tmex::lineReason())
                                        + QLatin1Char('.'));
    } else if (siTmp < 0)
        ReportStep(sErrorText + QString::number(siTmp), boErrSeen);
}

void Tqvr264f1::SendCommand(int16_t siCommand, const char *sName, bool &boErrSeen)
{
    siTmp = TMTouchByte(liSessHdl, siCommand);
    if (siTmp == kShortedAnswer)
        ReportStep(QStringLiteral("TMTouchByte call returned report that the MicroLan was shorted "
                                  "at time of %1 command.")
                       .arg(QLatin1String(sName)),
                   boErrSeen);
    else if (siTmp < 0)
        ReportStep(QStringLiteral("TMTouchByte call returned error code ") + QString::number(siTmp)
                       + QStringLiteral(" at time of %1 command. ").arg(QLatin1String(sName))
                       + QStringLiteral("See TMEX Hardware Specific ")
                       + QStringLiteral("Error Return Code for interpretation."),
                   boErrSeen);
}

void Tqvr264f1::SetLevel(int16_t siLevel, const char *sWhat, bool &boErrSeen)
{
    siTmp = TMOneWireLevel(liSessHdl, kLevelOpSet, siLevel, kPrimeImmediate);
    if (siTmp < 0)
        ReportStep(QStringLiteral("TMOneWireLevel call to %1 strong pull up returned error code ")
                           .arg(QLatin1String(sWhat))
                       + QString::number(siTmp) + QStringLiteral(" See TMEX API Help ")
                       + QStringLiteral("for interpretation."),
                   boErrSeen);
}

void Tqvr264f1::StartConversion(bool &boErrSeen)
{
    // The first selection, and Convert T with the line at strong pull-up
    // for the conversion allowance.
    SelectChip(boErrSeen);
    if (!boErrSeen) {
        siTmp = TMStrongAccess(liSessHdl, staBuffForOneWire);
        ReportAccess(QStringLiteral("TMStrongAccess call returned zero, indicating that the "
                                    "specified chip not on the MicroLan."),
                     QStringLiteral("TMStrongAccess call returned error code "), boErrSeen);
    }
    if (!boErrSeen)
        SendCommand(thermometer::kConvertT, "$44", boErrSeen);
    if (!boErrSeen)
        SetLevel(kLevelStrongPullup, "set", boErrSeen);
    if (!boErrSeen)
        WaitABit(wWaitBetweenHalvesOfTtureRead);
    if (!boErrSeen)
        SetLevel(kLevelNormal, "clear", boErrSeen);
}

void Tqvr264f1::AddressScratchpad(bool &boErrSeen)
{
    // The second selection runs even after a failure.
    SelectChip(boErrSeen);
    if (!boErrSeen) {
        siTmp = TMAccess(liSessHdl, staBuffForOneWire);
        ReportAccess(QStringLiteral("2nd TMAccess call returned zero, indicating that no chips "
                                    "were seen on the MicroLan."),
                     QStringLiteral("2nd TMAccess call returned error code "), boErrSeen);
    }
    if (!boErrSeen)
        SendCommand(thermometer::kReadScratchpad, "$BE", boErrSeen);
}

void Tqvr264f1::ReadScratchpad(uint8_t (&baScratchpad)[kScratchpadBytes], bool &boErrSeen)
{
    for (int i = 0; i < kScratchpadBytes; ++i) {
        // The pauses run even after a failure: window messages are handled
        // eight times in every reading.
        if (i > 0)
            WaitBriefly(kWaitBetweenTouchByte);
        if (boErrSeen)
            continue;
        udrTmpTryTMEX0 = udrTryTMTouchByteRead();
        if (udrTmpTryTMEX0.boFail) {
            const QString sRoutineL = QStringLiteral("TMTouchbyte");
            const QString sLocL = QLatin1String(kByteTags[i]);
            if (i == 0) {
                DoReports(0, udrTmpTryTMEX0.siResult, sRoutineL, sLocL);
            } else {
                sTmp = ReportErr(0, udrTmpTryTMEX0.siResult, sRoutineL, sLocL);
                InsertLineOnTop(meMsgsConcise, sTmp);
            }
            boErrSeen = true;
            continue;
        }
        baScratchpad[i] = static_cast<uint8_t>(udrTmpTryTMEX0.siResult & 0xFF);
    }
}

void Tqvr264f1::CheckScratchpad(const uint8_t (&baScratchpad)[kScratchpadBytes], bool &boErrSeen)
{
    // A read damaged on the line, nine $FF from a chip that stopped
    // answering, or nine zeros from a line held low (their CRC is zero too)
    // must not pass for a temperature.
    if (boErrSeen)
        return;
    switch (thermometer::checkScratchpad(baScratchpad, kScratchpadBytes)) {
    case thermometer::Check::Good: break;
    case thermometer::Check::AllZeros:
        ReportStep(
            QStringLiteral("The scratchpad read as nine zero bytes: the MicroLan is held low."),
            boErrSeen);
        break;
    case thermometer::Check::CrcMismatch:
        ReportStep(QStringLiteral("The scratchpad's CRC check failed; the nine bytes read were: ")
                       + sHexBytes(baScratchpad, kScratchpadBytes),
                   boErrSeen);
        break;
    }
}

void Tqvr264f1::DisplayReading(uint8_t bTtureLo, uint8_t bTtureHi)
{
    if (cbShowRawValues->isChecked())
        InsertLineOnTop(ReadingsF1->meReadings,
                        QStringLiteral("^^^The raw values from the chip were: ")
                            + QString::number(bTtureHi) + QStringLiteral("  ")
                            + QString::number(bTtureLo)
                            + QStringLiteral(" (Basis of value shown above)"));

    bTmp = 0;
    if (sChipID[bTmp].mid(14, 2) != QLatin1String("28")) {
        ShowMessage(this, QStringLiteral(
                              "The chip ID currently specified by the hard coded constant near the "
                              "top of the program has a \"chip family code\" which this program "
                              "cannot work with. (It can only handle chips from family code $28, "
                              "i.e. DS18B20s. Alterations to make it capable of dealing with "
                              "family code $10 would not be difficult.) Application will close."));
        close();
    }
    // The reading line is still shown, converted with the chip's own family.
    bTmp = 0;
    const uint8_t bChipFamL =
        static_cast<uint8_t>(StrToInt(QStringLiteral("$") + sChipID[bTmp].mid(14, 2)) & 0xFF);
    const uint16_t wTtureCentiK = wRawTtureToCentiK(bTtureLo, bTtureHi, bChipFamL);
    InsertLineOnTop(ReadingsF1->meReadings, sReadingLine(wTtureCentiK));
}

void Tqvr264f1::WaitABit(uint16_t wMs)
{
    // A plain sleep: the window thread handles nothing until it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(wMs));
}

void Tqvr264f1::WaitBriefly(uint16_t wMs)
{
    tiWaitTimer->stop();
    tiWaitTimer->setInterval(kWaitTimerIntervalMs);
    siWaitABitTimeouts = static_cast<int16_t>(wMs / kWaitTimerIntervalMs);
    tiWaitTimer->start();
    do {
        laDebug->setText(QStringLiteral("WaitBriefly is executing ")
                         + QString::number(siWaitABitTimeouts));
        QCoreApplication::processEvents();
    } while (!(siWaitABitTimeouts < 1));
    tiWaitTimer->stop();
    laDebug->setText(QStringLiteral("WaitBriefly timeout complete."));
}

void Tqvr264f1::tiWaitTimerTimer(QObject *)
{
    siWaitABitTimeouts = static_cast<int16_t>(siWaitABitTimeouts - 1);
    QCoreApplication::processEvents();
}
