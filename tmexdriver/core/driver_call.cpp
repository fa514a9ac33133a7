#include "tmexdriver/core/driver_call.h"

namespace tmex::seam {

const char *functionName(Function f)
{
    switch (f) {
    case Function::TMExtendedStartSession: return "TMExtendedStartSession";
    case Function::TMSetup: return "TMSetup";
    case Function::TMEndSession: return "TMEndSession";
    case Function::TMRom: return "TMRom";
    case Function::TMStrongAccess: return "TMStrongAccess";
    case Function::TMAccess: return "TMAccess";
    case Function::TMTouchByte: return "TMTouchByte";
    case Function::TMOneWireLevel: return "TMOneWireLevel";
    case Function::SessionSearch: return "sessionSearch";
    case Function::SessionSkipRom: return "sessionSkipRom";
    case Function::SessionArmPullup: return "sessionArmPullup";
    case Function::SessionCommand: return "sessionCommand";
    }
    return "?";
}

}  // namespace tmex::seam
