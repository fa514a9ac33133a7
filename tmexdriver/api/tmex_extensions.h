// What the driver offers beside the eight calls of IBTMEXPW.h: why a start
// or set-up failed, what the latest reset said of the line (a short), where
// its lines for the user go, serial ports given a device, a search of the
// network and its chips' IDs in the chip ID box's form, Skip ROM, a whole
// command to one chip or to all, and what
// the driver knows of the DS18x20 thermometers that a
// caller of the eight calls needs (their command bytes and family codes, the
// scratchpad's check). Together with IBTMEXPW.h the one face the program
// sees of the driver: it needs nothing of the driver's inner layers.
#ifndef TMEXDRIVER_API_TMEX_EXTENSIONS_H
#define TMEXDRIVER_API_TMEX_EXTENSIONS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tmex {

// Why the calling thread's latest TMExtendedStartSession failed, in words for
// the user (the device, the system's reason, what to do); "" when it
// succeeded or none was made.
std::string startFailureReason();

// Why the calling thread's latest TMSetup failed; "" when it succeeded or
// none was made.
std::string setupFailureReason();

// What the latest reset the calling thread's calls made (TMAccess,
// TMStrongAccess, a search, Skip ROM; a TMSetup that found the line shorted)
// learnt of the 1-Wire line. A call that made no reset (a search with
// nothing left to find, a call refused before it reached the line) leaves
// it; each TMSetup starts it afresh. The eight calls' results say only "no
// chip" for an empty line and for a shorted one alike; a caller that
// reports a short asks here.
//
// A kernel 1-Wire master (adapter type 20) cannot tell a short at its
// reset: its reset reply reads a line held low as a presence pulse
// (Answered), or gives no presence (SilentUnsure). What a line held low
// sends after it tells instead, on every adapter: a search that reads an
// all-zero ROM (no chip has family 00) finds no chip and says Shorted, and
// so does a Read Scratchpad whose nine bytes read as zeros.
enum class LineCondition {
    Unknown,      // no reset yet since TMSetup, or the adapter failed in it
    Answered,     // a presence pulse
    Silent,       // no presence pulse, and the adapter says the line is not shorted
    Shorted,      // the adapter says the line is shorted
    SilentUnsure  // no presence pulse, from an adapter that cannot see a short
};
LineCondition lineCondition();

// lineCondition() in words for the user, with the device: "the 1-Wire line
// is shorted on /dev/ttyUSB0: check the wiring ..."; "" for Unknown and
// Answered.
std::string lineReason();

// The driver's lines for the user (a port that cannot be opened, a kernel
// master's fault, advice) go to `hook`, one line at a time without its line
// end; an empty hook, and none set, sends them to standard error after the
// running program's name. A fault that repeats is said once while it lasts,
// and its end once. The hook is called inside the driver's calls, from the
// calling thread: it must not call the driver.
using LogHook = std::function<void(const std::string &line)>;
void setLogHook(LogHook hook);

// Port `portNum` of the serial adapter types opens `devicePath` from now on,
// whatever device its number names otherwise; "" gives the number back its
// own device (the settings' [Port Devices], a tool's device path argument).
void setPortDevice(int16_t portNum, const std::string &devicePath);

// Finds the first chip (`first` true) or the next one, by Search ROM, or by
// Alarm Search with `alarmOnly`; where the search stands is kept in
// `stateBuffer`. 1: a chip, its ROM ID in wire order in `rom` (family code
// first, CRC last); 0: no more; negative: an error code, with the same
// session and set-up rules as the eight calls. The eight calls select a
// known chip but cannot discover one.
int16_t sessionSearch(int32_t session, void *stateBuffer, bool first, std::array<uint8_t, 8> &rom,
                      bool alarmOnly = false);

// A ROM ID in wire order as the program's chip ID box writes it: CRC first,
// family code last, a dot every four digits ("8300.0007.5A3C.2128").
std::string chipIdBoxForm(const std::array<uint8_t, 8> &rom);

// Reset and Skip ROM, so that one command reaches every chip on the line at
// once (a conversion all thermometers start together). 1: a presence pulse
// was seen and every chip is selected; 0: nothing answered the reset, or the
// line is shorted; negative: an error code, as sessionSearch.
int16_t sessionSkipRom(int32_t session);

// The next byte sent on the session (TMTouchByte) goes with the strong
// pull-up armed, so that a parasite-powered chip's Convert T or Copy
// Scratchpad has its power from the first moment: a TMOneWireLevel after
// the byte comes too late for it. Where the adapter cannot arm it with the
// byte, the byte goes as it is and TMOneWireLevel still switches the
// pull-up on. Anything else sent first cancels the request. 1, or an error
// code as sessionSkipRom. (After an access that selected one thermometer,
// TMTouchByte arms the pull-up with its Convert T by itself.)
int16_t sessionArmPullup(int32_t session);

// One whole exchange with the chip `rom` (reset and Match ROM) or, with
// `rom` null, with every chip at once (reset and Skip ROM): the function
// command `command`, then `readLen` bytes of read slots into `read`. The
// back end sends it in as few round trips as it can (one message to a
// kernel master, one write to a DS2480B), so that no other program's
// traffic comes between its parts. With `pullup` the strong pull-up is armed for
// the command (a Convert T that a parasite-powered chip hears; `readLen` is
// 0 then) and stands afterwards as after TMOneWireLevel's strong pull-up;
// where the adapter cannot arm it, the command goes plainly and a
// TMOneWireLevel that sets it says whether it can come on. 1: a presence
// pulse was seen (bytes no chip drove read as 1 bits); 0: nothing answered
// the reset, or the line is shorted (lineCondition tells), and `read` is
// left as it was; negative: an error code, as sessionSearch (BNO_SUCH_FUNCTION for
// more than kMostCommandReads bytes, or a null `read`).
constexpr size_t kMostCommandReads = 64;
int16_t sessionCommand(int32_t session, const std::array<uint8_t, 8> *rom, uint8_t command,
                       uint8_t *read, size_t readLen, bool pullup = false);

// The DS18x20 thermometers, as the driver's device layer knows them.
namespace thermometer {

extern const uint8_t kConvertT;
extern const uint8_t kReadScratchpad;
extern const uint8_t kFamilyDs18b20;
extern const uint8_t kFamilyDs18s20;

// The family's name ("DS18B20 thermometer"), or null for a family code
// that is none of the thermometers'.
const char *familyName(uint8_t familyCode);

// The 1-Wire CRC8 of `len` bytes in wire order.
uint8_t crc8(const uint8_t *data, size_t len);

// A scratchpad read off the line: good, damaged (the CRC does not match, or
// not nine bytes), or all zeros (the line held low: the CRC of zeros is
// zero, so the CRC alone would pass it).
enum class Check {
    Good,
    CrcMismatch,
    AllZeros
};
Check checkScratchpad(const uint8_t *bytes, size_t count);

}  // namespace thermometer

}  // namespace tmex

#endif
