// What a DS18x20 thermometer keeps besides its temperature: the resolution
// and the alarm thresholds TH and TL in its scratchpad, their copy in its
// EEPROM, and how it is powered. Each operation selects the chip by Match ROM
// (a read goes as one whole exchange, tmex::sessionCommand; the rest over the
// driver's eight calls), so it is the same on every adapter type.
// On failure an operation gives false and one sentence for the user in
// `why`; what it read or wrote is then not to be trusted.
#ifndef TMEXDRIVER_CLIENT_DS18X20_SETTINGS_H
#define TMEXDRIVER_CLIENT_DS18X20_SETTINGS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tmexdriver/client/chip_reading.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/link.h"

namespace tmex::client {

// The thresholds are whole degrees Celsius, as the chip compares them.
constexpr int kLowestAlarm = -55;
constexpr int kHighestAlarm = 125;

struct ThermometerSettings {
    int resolutionBits = 12;  // 9 to 12; always 9 on the DS18S20
    int alarmLow = 0;         // TL
    int alarmHigh = 0;        // TH
};

// The settings a scratchpad holds, for the chip's family.
ThermometerSettings settingsOf(const ds18x20::FamilyInfo &family,
                               const ds18x20::Scratchpad &scratchpad);

// Waits; a test may move a clock of its own instead. The default sleeps.
using Wait = std::function<void(std::chrono::milliseconds)>;

// Why a scratchpad could not be had.
enum class ScratchpadFault {
    None,
    NoAnswer,  // no presence pulse, or all ones: the chip is not there
    HeldLow,   // all zeros: the line is held low
    Crc,       // the CRC does not match
    Driver     // a driver call failed
};

// Match ROM, Read Scratchpad and the nine bytes, checked: a chip that does
// not answer, an all-$FF or all-zero scratchpad and a wrong CRC are failures.
bool readScratchpadOf(Session &session, const Rom &rom, ds18x20::Scratchpad &scratchpad,
                      std::string &why, ScratchpadFault *fault = nullptr);

// Match ROM, Read Power Supply and a read slot: a parasite-powered chip holds
// it low.
bool readPowerOf(Session &session, const Rom &rom, PowerSupply &power, std::string &why);

// Match ROM and Convert T (the driver arms the strong pull-up with it), then
// the conversion time of `resolutionBits`, with the pull-up on where the
// adapter has one.
bool convertOf(Session &session, const Rom &rom, const ds18x20::FamilyInfo &family,
               int resolutionBits, const Wait &wait, std::string &why);

// Match ROM and Write Scratchpad: TH, TL and, but on the DS18S20, the
// configuration byte. Nothing is read back here.
bool writeScratchpadOf(Session &session, const Rom &rom, const ds18x20::FamilyInfo &family,
                       const ThermometerSettings &settings, std::string &why);

// Match ROM and Copy Scratchpad: TH, TL and the configuration into EEPROM,
// with the strong pull-up through the 10 ms copy (the driver arms it with the
// byte; on an adapter without one a parasite chip's copy is the adapter's to
// give or to refuse).
bool copyScratchpadOf(Session &session, const Rom &rom, const Wait &wait, std::string &why);

// Match ROM and Recall E2: the EEPROM back into the scratchpad, waited for.
bool recallEepromOf(Session &session, const Rom &rom, std::string &why);

}  // namespace tmex::client

#endif
