// Small text utilities and the driver error reports.
//
// ReportErr and DoReports write into the main window's panes themselves:
// their callers pass no window. The window registers its panes, and the
// driver support's code texts, when it is made (RegisterReportTargets).
#ifndef COMMON_WIDGETS_SMALLHELPERS_H
#define COMMON_WIDGETS_SMALLHELPERS_H

#include <cstdint>

#include <QString>

class QPlainTextEdit;

// sTmp filled on the left with cPad to at least bLength characters.
QString sFixedWidth(uint8_t bLength, QChar cPad, QString sTmp);

// A bar of bLength cells over singLo..singHi for singShow: stars, then at
// least one space; always bLength + 1 characters.
QString sBarGraph(float singLo, float singHi, uint8_t bLength, float singShow);

// Inserts `line` as line 0 of `pane`: the newest line is always on top.
void InsertLineOnTop(QPlainTextEdit *pane, const QString &line);

// Where the error reports write, and the words they give a driver code.
// Until a window registers, the reports write nowhere and name no code.
struct TReportTargets {
    QPlainTextEdit *meMsgs = nullptr;
    QPlainTextEdit *meMsgsConcise = nullptr;
    QString (*sErrCodeText)(uint8_t bCallType, int16_t siErrCode) = nullptr;
};
void RegisterReportTargets(const TReportTargets &targets);

// Puts the long report line on top of the main window's meMsgs and returns
// the concise report line.
QString ReportErr(uint8_t bCallType, int16_t siErr, const QString &sRoutine, const QString &sLoc);
// ReportErr, then the concise line on top of meMsgsConcise.
void DoReports(uint8_t bCallType, int16_t siErr, const QString &sRoutine, const QString &sLoc);

#endif
