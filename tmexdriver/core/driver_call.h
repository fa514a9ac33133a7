// The driver's eight calls by name, and the search, Skip ROM, pull-up
// request and whole commands the tools make beside them, as the call observer and the test seam see them.
#ifndef TMEXDRIVER_CORE_DRIVER_CALL_H
#define TMEXDRIVER_CORE_DRIVER_CALL_H

namespace tmex::seam {

enum class Function {
    TMExtendedStartSession,
    TMSetup,
    TMEndSession,
    TMRom,
    TMStrongAccess,
    TMAccess,
    TMTouchByte,
    TMOneWireLevel,
    SessionSearch,     // tmex::sessionSearch (api/tmex_extensions.h)
    SessionSkipRom,    // tmex::sessionSkipRom (api/tmex_extensions.h)
    SessionArmPullup,  // tmex::sessionArmPullup (api/tmex_extensions.h)
    SessionCommand     // tmex::sessionCommand (api/tmex_extensions.h)
};
const char *functionName(Function f);

}  // namespace tmex::seam

#endif
