#include "tmexdriver/client/ds18x20_settings.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"

namespace tmex::client {

namespace ds = tmex::ds18x20;

namespace {

constexpr int16_t kReadSlots = 0xFF;  // eight read slots: the chip answers in them

// The datasheets' longest EEPROM write; a margin for the adapter's own delay.
constexpr std::chrono::milliseconds kCopyWait{11};
constexpr std::chrono::milliseconds kConversionMargin{10};
// A recall takes microseconds; read slots answer 0 until it is done.
constexpr int kRecallPolls = 64;

std::string driverFailure(const char *what, int result)
{
    return std::string(what) + " failed (driver result " + std::to_string(result) + ")";
}

void waitFor(const Wait &wait, std::chrono::milliseconds how_long)
{
    if (wait)
        wait(how_long);
    else
        std::this_thread::sleep_for(how_long);
}

// TMRom and TMAccess: the chip selected by Match ROM.
bool select(Session &session, const Rom &rom, std::string &why)
{
    int16_t words[10] = {};
    std::copy(rom.begin(), rom.end(), words);
    int16_t r = TMRom(session.handle(), session.stateBuffer(), words);
    if (r < 0) {
        why = driverFailure("selecting it", r);
        return false;
    }
    r = TMAccess(session.handle(), session.stateBuffer());
    if (r < 0) {
        why = driverFailure("finding it", r);
        return false;
    }
    if (r == 0) {
        why = "did not answer (no presence pulse)";
        return false;
    }
    return true;
}

bool send(Session &session, uint8_t byte, const char *what, std::string &why)
{
    const int16_t r = TMTouchByte(session.handle(), byte);
    if (r < 0)
        why = driverFailure(what, r);
    return r >= 0;
}

// After Convert T or Copy Scratchpad: the pull-up on (where the adapter has
// one) for `how_long`, then back to normal.
bool powerThrough(Session &session, std::chrono::milliseconds how_long, const Wait &wait,
                  std::string &why)
{
    const int32_t h = session.handle();
    const int16_t on = TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
    if (on < 0 && on != BNO_SUCH_FUNCTION) {
        why = driverFailure("switching the strong pull-up on", on);
        return false;
    }
    waitFor(wait, how_long);
    if (on == kLevelStrongPullup) {
        const int16_t off = TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate);
        if (off < 0) {
            why = driverFailure("switching the strong pull-up off", off);
            return false;
        }
    }
    return true;
}

}  // namespace

ThermometerSettings settingsOf(const ds::FamilyInfo &family, const ds::Scratchpad &scratchpad)
{
    ThermometerSettings s;
    s.resolutionBits = ds::resolutionBits(family, scratchpad);
    s.alarmHigh = int8_t(scratchpad[ds::kAlarmHigh]);
    s.alarmLow = int8_t(scratchpad[ds::kAlarmLow]);
    return s;
}

bool readScratchpadOf(Session &session, const Rom &rom, ds::Scratchpad &scratchpad,
                      std::string &why, ScratchpadFault *fault)
{
    ScratchpadFault ignored;
    ScratchpadFault &f = fault ? *fault : ignored;
    f = ScratchpadFault::Driver;
    std::string selectWhy;
    if (!select(session, rom, selectWhy)) {
        why = selectWhy;
        if (selectWhy.rfind("did not answer", 0) == 0)
            f = ScratchpadFault::NoAnswer;
        return false;
    }
    if (!send(session, ds::kReadScratchpad, "Read Scratchpad", why))
        return false;
    for (uint8_t &byte : scratchpad) {
        const int16_t r = TMTouchByte(session.handle(), kReadSlots);
        if (r < 0) {
            why = driverFailure("reading the scratchpad", r);
            return false;
        }
        byte = uint8_t(r);
    }
    if (std::all_of(scratchpad.begin(), scratchpad.end(), [](uint8_t b) { return b == 0xFF; })) {
        f = ScratchpadFault::NoAnswer;
        why = "did not answer (the scratchpad read all ones)";
        return false;
    }
    switch (ds::checkScratchpad(scratchpad)) {
    case ds::ScratchpadCheck::Good: f = ScratchpadFault::None; return true;
    case ds::ScratchpadCheck::AllZeros:
        f = ScratchpadFault::HeldLow;
        why = "scratchpad all zeros (the line is held low)";
        return false;
    case ds::ScratchpadCheck::CrcMismatch: f = ScratchpadFault::Crc; break;
    }
    char text[80];
    std::snprintf(text, sizeof text, "scratchpad CRC wrong (read %02X, computed %02X)",
                  scratchpad[ds::kCrc], crc8(scratchpad.data(), ds::kCrc));
    why = text;
    return false;
}

bool readPowerOf(Session &session, const Rom &rom, PowerSupply &power, std::string &why)
{
    if (!select(session, rom, why)
        || !send(session, ds::kReadPowerSupply, "Read Power Supply", why))
        return false;
    const int16_t r = TMTouchByte(session.handle(), kReadSlots);
    if (r < 0) {
        why = driverFailure("Read Power Supply", r);
        return false;
    }
    power = r == 0xFF ? PowerSupply::External : PowerSupply::Parasite;
    return true;
}

bool convertOf(Session &session, const Rom &rom, const ds::FamilyInfo &family, int resolutionBits,
               const Wait &wait, std::string &why)
{
    const auto conversion = std::chrono::duration_cast<std::chrono::milliseconds>(
        ds::conversionTime(family, resolutionBits) + std::chrono::microseconds(999));
    return select(session, rom, why) && send(session, ds::kConvertT, "Convert T", why)
           && powerThrough(session, conversion + kConversionMargin, wait, why);
}

bool writeScratchpadOf(Session &session, const Rom &rom, const ds::FamilyInfo &family,
                       const ThermometerSettings &settings, std::string &why)
{
    if (!select(session, rom, why) || !send(session, ds::kWriteScratchpad, "Write Scratchpad", why)
        || !send(session, uint8_t(int8_t(settings.alarmHigh)), "writing TH", why)
        || !send(session, uint8_t(int8_t(settings.alarmLow)), "writing TL", why))
        return false;
    if (ds::writeScratchpadBytes(family) < 3)
        return true;
    return send(session, ds::configurationFor(settings.resolutionBits),
                "writing the configuration byte", why);
}

bool copyScratchpadOf(Session &session, const Rom &rom, const Wait &wait, std::string &why)
{
    return select(session, rom, why) && send(session, ds::kCopyScratchpad, "Copy Scratchpad", why)
           && powerThrough(session, kCopyWait, wait, why);
}

bool recallEepromOf(Session &session, const Rom &rom, std::string &why)
{
    if (!select(session, rom, why) || !send(session, ds::kRecallE2, "Recall E2", why))
        return false;
    for (int i = 0; i < kRecallPolls; ++i) {
        const int16_t r = TMTouchByte(session.handle(), kReadSlots);
        if (r < 0) {
            why = driverFailure("waiting for the recall", r);
            return false;
        }
        if (r != 0)
            return true;
    }
    why = "the recall from EEPROM did not end";
    return false;
}

}  // namespace tmex::client
