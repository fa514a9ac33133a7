// The driver error reports: a long line that explains the code on top of
// meMsgs, a concise line with the code as a number on top of meMsgsConcise.
#include "common/smallhelpers.h"

#include "app/qvr264u1.h"
#include "onewire/tmex_support.h"

namespace {
// The concise line of the latest DoReports.
QString sTmp;
}  // namespace

QString ReportErr(uint8_t bCallType, int16_t siErr, const QString &sRoutine, const QString &sLoc)
{
    // "((time))" stands as it is: no clock value goes into the lines.
    const QString sLongL = QStringLiteral("Err seen at ((time)) when ") + sRoutine
                           + QStringLiteral(" called: ") + sErrCodeToStr(bCallType, siErr)
                           + QStringLiteral(". Prgm was at \"") + sLoc + QLatin1Char('"');
    InsertLineOnTop(qvr264f1->meMsgs, sLongL);
    return QStringLiteral("((time)) In code at:") + sLoc + QStringLiteral(" saw err ")
           + QString::number(siErr) + QStringLiteral(" on call ") + sRoutine;
}

void DoReports(uint8_t bCallType, int16_t siErr, const QString &sRoutine, const QString &sLoc)
{
    sTmp = ReportErr(bCallType, siErr, sRoutine, sLoc);
    InsertLineOnTop(qvr264f1->meMsgsConcise, sTmp);
}
