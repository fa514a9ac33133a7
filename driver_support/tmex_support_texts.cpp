#include "driver_support/tmex_support.h"
#include "tmexdriver/api/IBTMEXPW.h"

QString sVerTmex_Support()
{
    return QString::fromLatin1(kTmexSupportUnitVers);
}

namespace {

// Kind 0: results of the calls the program makes while reading.
QString sErrCodeToStrKind0(int16_t siErrCode)
{
    switch (siErrCode) {
    case 255:
        // Not a driver code: a command byte read back as $FF.
        return QStringLiteral("MicroLan shorted at time of reading");
    case BPORT_NOT_INITIALIZED:
        return QStringLiteral(
            "Specified MicroLan has not been initialized with a call to the TMSetup function");
    case BPORT_NOT_EXIST: return QStringLiteral("Specified MicroLan nonexistent");
    case BNO_SUCH_FUNCTION: return QStringLiteral("Function not supported");
    case BCOM_FAILURE: return QStringLiteral("Failure to communicate with hardware adapter");
    case BCOM_EVENT: return QStringLiteral("An unsolicited event occurred on the 1-Wire");
    case XINVALID_SESSION: return QStringLiteral("Session not valid (not applicable in DOS TMEX)");
    case XNO_BASDRV_FOUND:
        return QStringLiteral("Hardware_Specific driver not found and is required");
    default: return QStringLiteral("Unexpected code passed to sErrCodeToStr for bCallType 0");
    }
}

}  // namespace

QString sErrCodeToStr(uint8_t bCallType, int16_t siErrCode)
{
    if (bCallType == 0)
        return sErrCodeToStrKind0(siErrCode);
    if (bCallType == 99)
        return QString();
    return QStringLiteral("SeeSErrCodeToStr:ACaseNotProvidedFor.ItIsCaseOf:")
           + QString::number(bCallType);
}
