// What the driver offers beside the eight calls of IBTMEXPW.h: why a start
// or set-up failed, serial ports given a device, a search of the network,
// Skip ROM, and what the driver knows of the DS18x20 thermometers that a
// caller of the eight calls needs (their command bytes and family codes, the
// scratchpad's check). Together with IBTMEXPW.h the one face the program
// sees of the driver: it needs nothing of the driver's inner layers.
#ifndef TMEXDRIVER_API_TMEX_EXTENSIONS_H
#define TMEXDRIVER_API_TMEX_EXTENSIONS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tmex {

// Why the calling thread's latest TMExtendedStartSession failed, in words for
// the user (the device, the system's reason, what to do); "" when it
// succeeded or none was made.
std::string startFailureReason();

// Why the calling thread's latest TMSetup failed; "" when it succeeded or
// none was made.
std::string setupFailureReason();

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

// Reset and Skip ROM, so that one command reaches every chip on the line at
// once (a conversion all thermometers start together). 1: a presence pulse
// was seen and every chip is selected; 0: nothing answered the reset, or the
// line is shorted; negative: an error code, as sessionSearch.
int16_t sessionSkipRom(int32_t session);

// The DS18x20 thermometers, as the driver's device layer knows them.
namespace thermometer {

extern const uint8_t kConvertT;
extern const uint8_t kReadScratchpad;
extern const uint8_t kFamilyDs18b20;
extern const uint8_t kFamilyDs18s20;

// The 1-Wire CRC8 of `len` bytes in wire order.
uint8_t crc8(const uint8_t *data, size_t len);

// A scratchpad read off the line: good, damaged (the CRC does not match, or
// not nine bytes), or all zeros (the line held low: the CRC of zeros is
// zero, so the CRC alone would pass it).
enum class Check { Good, CrcMismatch, AllZeros };
Check checkScratchpad(const uint8_t *bytes, size_t count);

}  // namespace thermometer

}  // namespace tmex

#endif
