// The driver error reports: a long line that explains the code on top of
// meMsgs, a concise line with the code as a number on top of meMsgsConcise.
#include "common/widgets/smallhelpers.h"

namespace {
// The concise line of the latest DoReports.
QString sTmp;
TReportTargets udrTargets;
}  // namespace

void RegisterReportTargets(const TReportTargets &targets)
{
    udrTargets = targets;
}

QString ReportErr(uint8_t bCallType, int16_t siErr, const QString &sRoutine, const QString &sLoc)
{
    // "((time))" stands as it is: no clock value goes into the lines.
    const QString sLongL =
        QStringLiteral("Err seen at ((time)) when ") + sRoutine + QStringLiteral(" called: ")
        + (udrTargets.sErrCodeText ? udrTargets.sErrCodeText(bCallType, siErr) : QString())
        + QStringLiteral(". Prgm was at \"") + sLoc + QLatin1Char('"');
    if (udrTargets.meMsgs)
        InsertLineOnTop(udrTargets.meMsgs, sLongL);
    return QStringLiteral("((time)) In code at:") + sLoc + QStringLiteral(" saw err ")
           + QString::number(siErr) + QStringLiteral(" on call ") + sRoutine;
}

void DoReports(uint8_t bCallType, int16_t siErr, const QString &sRoutine, const QString &sLoc)
{
    sTmp = ReportErr(bCallType, siErr, sRoutine, sLoc);
    if (udrTargets.meMsgsConcise)
        InsertLineOnTop(udrTargets.meMsgsConcise, sTmp);
}
