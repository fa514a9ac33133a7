#include "tmexdriver/client/ds18x20_settings.h"

#include <algorithm>
#include <thread>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/reading_engine.h"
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

// TMRom and TMAccess: the chip selected by Match ROM.
bool select(Session &session, const Rom &rom, std::string &why)
{
    int16_t words[10] = {};
    std::copy(rom.begin(), rom.end(), words);
    int16_t r = TMRom(session.handle(), session.stateBuffer(), words);
    if (r < 0) {
        why = callFailure("selecting it", r);
        return false;
    }
    r = TMAccess(session.handle(), session.stateBuffer());
    if (r < 0) {
        why = callFailure("finding it", r);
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
        why = callFailure(what, r);
    return r >= 0;
}

// After Convert T or Copy Scratchpad: the pull-up on (where the adapter has
// one) for `how_long`, then back to normal.
bool pulledUpFor(Session &session, std::chrono::milliseconds how_long, const Wait &wait,
                 std::string &why)
{
    bool noPullup = false;
    const StepResult step = tmex::client::powerThrough(
        session, how_long,
        [&wait](std::chrono::microseconds d) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d);
            if (wait)
                wait(ms);
            else
                std::this_thread::sleep_for(ms);
            return true;
        },
        noPullup);
    if (step.failed())
        why = callFailure(step.failedStep, step.driverResult);
    return !step.failed();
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
    scratchpad.fill(0xFF);
    const int16_t r = tmex::sessionCommand(session.handle(), &rom, ds::kReadScratchpad,
                                           scratchpad.data(), scratchpad.size());
    if (r < 0) {
        why = callFailure("Read Scratchpad", r);
        return false;
    }
    if (r == 0) {
        f = ScratchpadFault::NoAnswer;
        why = "did not answer (no presence pulse)";
        return false;
    }
    if (std::all_of(scratchpad.begin(), scratchpad.end(), [](uint8_t b) { return b == 0xFF; })) {
        f = ScratchpadFault::NoAnswer;
        why = "did not answer (the scratchpad read all ones)";
        return false;
    }
    ChipReading reading;
    reading.status = ChipStatus::Crc;
    reading.scratchpad = scratchpad;
    reading.check = ds::checkScratchpad(scratchpad);
    if (reading.check == ds::ScratchpadCheck::Good) {
        f = ScratchpadFault::None;
        return true;
    }
    f = reading.heldLow() ? ScratchpadFault::HeldLow : ScratchpadFault::Crc;
    why = describe(reading);
    return false;
}

bool readPowerOf(Session &session, const Rom &rom, PowerSupply &power, std::string &why)
{
    uint8_t slots = 0xFF;
    const int16_t r = tmex::sessionCommand(session.handle(), &rom, ds::kReadPowerSupply, &slots, 1);
    if (r < 0) {
        why = callFailure("Read Power Supply", r);
        return false;
    }
    if (r == 0) {
        why = "did not answer (no presence pulse)";
        return false;
    }
    power = slots == 0xFF ? PowerSupply::External : PowerSupply::Parasite;
    return true;
}

bool convertOf(Session &session, const Rom &rom, const ds::FamilyInfo &family, int resolutionBits,
               const Wait &wait, std::string &why)
{
    const auto conversion = std::chrono::duration_cast<std::chrono::milliseconds>(
        ds::conversionTime(family, resolutionBits) + std::chrono::microseconds(999));
    return select(session, rom, why) && send(session, ds::kConvertT, "Convert T", why)
           && pulledUpFor(session, conversion + kConversionMargin, wait, why);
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
           && pulledUpFor(session, kCopyWait, wait, why);
}

bool recallEepromOf(Session &session, const Rom &rom, std::string &why)
{
    if (!select(session, rom, why) || !send(session, ds::kRecallE2, "Recall E2", why))
        return false;
    for (int i = 0; i < kRecallPolls; ++i) {
        const int16_t r = TMTouchByte(session.handle(), kReadSlots);
        if (r < 0) {
            why = callFailure("waiting for the recall", r);
            return false;
        }
        if (r != 0)
            return true;
    }
    why = "the recall from EEPROM did not end";
    return false;
}

}  // namespace tmex::client
