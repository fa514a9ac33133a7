#include "driver_support/failure_reasons.h"

#include "tmexdriver/api/tmex_extensions.h"

namespace {

// The driver writes its reasons to follow a colon on standard error; a box
// shows them as a sentence of their own.
QString sAsSentence(const std::string &reason)
{
    QString sL = QString::fromStdString(reason);
    if (sL.isEmpty())
        return sL;
    sL[0] = sL[0].toUpper();
    if (!sL.endsWith(QLatin1Char('.')))
        sL += QLatin1Char('.');
    return sL;
}

}  // namespace

QString sStartFailureReason()
{
    return sAsSentence(tmex::startFailureReason());
}

QString sSetupFailureReason()
{
    return sAsSentence(tmex::setupFailureReason());
}

QString sSetupFailureLine(int iPortNum, int iAdapterType)
{
    return QStringLiteral("adapter type %1 port %2: ").arg(iAdapterType).arg(iPortNum)
           + QString::fromStdString(tmex::setupFailureReason());
}
