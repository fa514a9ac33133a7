// The function commands of the DS18x20 thermometers, sent after a ROM
// command has selected the chip.
#ifndef TMEXDRIVER_DEVICES_DS18X20_COMMANDS_H
#define TMEXDRIVER_DEVICES_DS18X20_COMMANDS_H

#include <cstdint>

namespace tmex::ds18x20 {

enum FunctionCommand : uint8_t {
    kConvertT = 0x44,         // measure; a parasite chip needs the strong pull-up throughout
    kWriteScratchpad = 0x4E,  // TH, TL (and the configuration byte, but on the DS18S20)
    kReadScratchpad = 0xBE,   // the nine scratchpad bytes follow, CRC last
    kCopyScratchpad = 0x48,   // TH, TL, configuration into EEPROM; parasite: pull-up 10 ms
    kRecallE2 = 0xB8,         // EEPROM back into the scratchpad
    kReadPowerSupply = 0xB4   // a read slot then gives 0 from a parasite-powered chip
};

// The commands after which a parasite-powered chip draws its power from the
// strong pull-up.
constexpr bool needsStrongPullup(uint8_t command)
{
    return command == kConvertT || command == kCopyScratchpad;
}

}  // namespace tmex::ds18x20

#endif
