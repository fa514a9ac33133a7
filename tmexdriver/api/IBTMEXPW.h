// The eight calls of the 1-Wire driver that the program uses, with the
// driver's result codes. The driver library (tmexdriver/) implements them;
// the program reaches the 1-Wire network through nothing else.
//
// Result convention: a negative result is one of the error codes below.
// Session handles are above 0 when a start succeeded.
#ifndef TMEXDRIVER_API_IBTMEXPW_H
#define TMEXDRIVER_API_IBTMEXPW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of the per-caller state buffer passed to TMRom, TMAccess and
// TMStrongAccess. Only the driver reads or writes its contents.
enum {
    kTmexStateBufferSize = 15362
};

// Driver error codes.
enum {
    BPORT_NOT_INITIALIZED = -1,  // TMSetup has not succeeded on this session
    BPORT_NOT_EXIST = -2,        // the port is gone or cannot be used
    BNO_SUCH_FUNCTION = -3,      // the adapter or the call does not support it
    BCOM_FAILURE = -12,          // the adapter did not answer, or answered wrongly
    BCOM_EVENT = -13,            // an unsolicited event on the 1-Wire
    XINVALID_SESSION = -200,     // the handle is not an open session
    XNO_BASDRV_FOUND = -201      // no back end for this adapter type
};

// Adapter (port) types the driver knows.
enum {
    kPortTypeDs2480b = 5,    // DS2480B serial adapter (DS9097U and relatives)
    kPortTypeKernelW1 = 20,  // a 1-Wire master of the Linux kernel, through its netlink interface
    kPortTypeSimulated = 99  // the built-in simulated 1-Wire network
};

// TMSetup results.
enum {
    kSetupNoAdapter = 0,  // no adapter answered
    kSetupOk = 1,
    kSetupShorted = 2  // the 1-Wire line is shorted
};

// TMOneWireLevel: operation (2nd argument), level (3rd), prime (4th).
enum {
    kLevelOpSet = 0,   // change the line's level
    kLevelOpRead = 1,  // report the level in force, change nothing
    kLevelNormal = 0,  // normal pull-up
    kLevelStrongPullup = 1,
    kPrimeImmediate = 0  // the only prime supported: switch at once
};

// Opens a session on adapter `portType`, port `portNum`. `reserved` must be
// null. Returns a handle above 0, or 0 or less when the port cannot be had;
// the reason is then said as one line through the driver's log (tmex::setLogHook;
// standard error by default), once while the same failure repeats. Failures:
// XNO_BASDRV_FOUND for an unknown adapter type, BPORT_NOT_EXIST for a port the
// type does not have or that cannot be opened, BNO_SUCH_FUNCTION for a
// non-null `reserved`. Sessions on one port share the opened port; it is
// released when the last of them ends (or the process exits).
int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, void *reserved);

// Resets and checks the adapter and the line: kSetupOk, kSetupNoAdapter,
// kSetupShorted, or a negative error code. Only kSetupOk lets the session's
// network calls (TMStrongAccess, TMAccess, TMTouchByte, TMOneWireLevel) go
// on; before it they give BPORT_NOT_INITIALIZED. Every call with a handle
// that is not open gives XINVALID_SESSION.
int16_t TMSetup(int32_t session);

// Ends this one session. 1, or XINVALID_SESSION.
int16_t TMEndSession(int32_t session);

// Makes rom[0..7] (one ID byte per word, family code in rom[0]) the
// session's current device, kept in `stateBuffer`; each word's low 8 bits
// count. Touches no wire, so it needs no TMSetup. 1, or negative
// (BNO_SUCH_FUNCTION for a null pointer).
int16_t TMRom(int32_t session, void *stateBuffer, int16_t *rom);

// Reset, then a Search ROM that follows the current device's 64 bits.
// 1: that device answered and is selected; 0: it is not on the network
// (also when no chip answers the reset or the line is shorted).
int16_t TMStrongAccess(int32_t session, void *stateBuffer);

// Reset and Match ROM with the current device. 1: a presence pulse was seen;
// 0: no chip answered the reset (a shorted line included).
int16_t TMAccess(int32_t session, void *stateBuffer);

// Sends the low 8 bits of `byte` LSB first and returns the byte read back
// in the same eight time slots (0..255), or negative. Convert T ($44) or
// Copy Scratchpad ($48) sent right after the access that selected a DS18x20
// thermometer leaves the line at strong pull-up, switched on as the byte
// ends (a parasite-powered chip needs it that soon), where the adapter can
// do that; a TMOneWireLevel that sets level 1 then finds it on.
int16_t TMTouchByte(int32_t session, int16_t byte);

// Sets (operation kLevelOpSet) or reads (kLevelOpRead) the line level.
// Returns the level now in force, or negative. A strong pull-up stays on
// until set back to normal or until the next reset or time slot (a slot
// needs the line pulled low). kLevelOpRead ignores `level` and `prime`; any
// other operation, level or prime gives BNO_SUCH_FUNCTION.
int16_t TMOneWireLevel(int32_t session, int16_t operation, int16_t level, int16_t prime);

#ifdef __cplusplus
}
#endif

#endif
