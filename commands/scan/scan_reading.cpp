#include "commands/scan/scan_reading.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

namespace scan {

namespace ds = tmex::ds18x20;

namespace {

constexpr int16_t kReadSlots = 0xFF;  // eight read slots: the chips answer in them

std::string driverFailure(const char *what, int result)
{
    return std::string(what) + " failed (driver result " + std::to_string(result) + ")";
}

// The thermometers from `from` on, not read, all get the same outcome.
void settleFrom(std::vector<ChipReading> &readings, size_t from, ChipStatus status,
                const std::string &text)
{
    for (size_t i = from; i < readings.size(); ++i)
        if (ds::isThermometerFamily(readings[i].rom[0])) {
            readings[i].status = status;
            readings[i].text = text;
        }
}

const char kShortText[] = "the 1-Wire line is shorted";

// Match ROM, Read Scratchpad, nine bytes, checked. False when nothing
// answered and the adapter then says the line is shorted (the access calls
// give 0 for a short as for an absent chip, and a shorted line reads zeros).
bool readOne(tmex::client::Session &session, ChipReading &reading)
{
    const int32_t h = session.handle();
    int16_t words[10] = {};
    std::copy(reading.rom.begin(), reading.rom.end(), words);
    const char *step = "selecting it";
    int r = TMRom(h, session.stateBuffer(), words);
    if (r >= 0) {
        step = "finding it";
        r = TMAccess(h, session.stateBuffer());
    }
    const bool answered = r > 0;  // the access saw a presence pulse
    ds::Scratchpad pad{};
    if (answered) {
        step = "Read Scratchpad";
        r = TMTouchByte(h, ds::kReadScratchpad);
    }
    for (size_t i = 0; answered && r >= 0 && i < pad.size(); ++i) {
        step = "reading the scratchpad";
        r = TMTouchByte(h, kReadSlots);
        pad[i] = uint8_t(r);
    }
    if (r < 0) {
        reading.status = ChipStatus::Fault;
        reading.text = driverFailure(step, r);
        return true;
    }
    const bool allOnes = std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == 0xFF; });
    const ds::ScratchpadCheck check = ds::checkScratchpad(pad);
    if (!answered || allOnes || check == ds::ScratchpadCheck::AllZeros) {
        if (lineShorted(session))
            return false;
        const bool missing = !answered || allOnes;
        reading.status = missing ? ChipStatus::Missing : ChipStatus::Crc;
        // The driver's words when its reset found nobody (on an adapter that
        // cannot see a short, it says to check the wiring too).
        const std::string silent = tmex::lineReason();
        reading.text = !missing         ? "scratchpad all zeros (the line is held low)"
                       : silent.empty() ? "did not answer (missing since the search)"
                                        : "did not answer: " + silent;
        return true;
    }
    if (check != ds::ScratchpadCheck::Good) {
        char text[80];
        std::snprintf(text, sizeof text, "scratchpad CRC wrong (read %02X, computed %02X)",
                      pad[ds::kCrc], tmex::crc8(pad.data(), ds::kCrc));
        reading.status = ChipStatus::Crc;
        reading.text = text;
        return true;
    }
    const ds::FamilyInfo &family = *ds::findFamily(reading.rom[0]);
    reading.celsius = ds::celsius(family, pad);
    const bool powerOn = ds::holdsPowerOnValue(family, pad);
    reading.status = powerOn ? ChipStatus::PowerOn : ChipStatus::Ok;
    char text[120];
    std::snprintf(text, sizeof text, "%.2f °C, scratchpad CRC ok%s", reading.celsius,
                  powerOn ? " (85 °C is the power-on value: the conversion may not have run)" : "");
    reading.text = text;
    return true;
}

}  // namespace

const char *statusWord(ChipStatus status)
{
    switch (status) {
    case ChipStatus::Ok: return "ok";
    case ChipStatus::PowerOn: return "power-on";
    case ChipStatus::Crc: return "crc";
    case ChipStatus::Missing: return "missing";
    case ChipStatus::Shorted: return "short";
    case ChipStatus::Fault: return "fault";
    case ChipStatus::NotAThermometer: return "not-a-thermometer";
    }
    return "?";
}

bool lineShorted(tmex::client::Session &session)
{
    switch (tmex::lineCondition()) {
    case tmex::LineCondition::Shorted: return true;
    case tmex::LineCondition::Silent:
    case tmex::LineCondition::SilentUnsure:
        return false;  // the reset told what the adapter can tell
    case tmex::LineCondition::Unknown:
    case tmex::LineCondition::Answered: break;
    }
    return session.setup() == kSetupShorted;
}

std::vector<ChipReading> readThermometers(tmex::client::Session &session,
                                          const std::vector<tmex::Rom> &roms,
                                          const ConversionOptions &options,
                                          const std::function<void(const std::string &)> &note)
{
    std::vector<ChipReading> readings;
    for (const tmex::Rom &rom : roms)
        readings.push_back(ChipReading{rom, ChipStatus::NotAThermometer, 0, {}});
    if (std::none_of(roms.begin(), roms.end(),
                     [](const tmex::Rom &r) { return ds::isThermometerFamily(r[0]); }))
        return readings;

    const int32_t h = session.handle();
    // A failed step before the reads: every thermometer is told why.
    auto failed = [&](const char *what, int r) {
        if (r < 0)
            settleFrom(readings, 0, ChipStatus::Fault, driverFailure(what, r));
        else if (lineShorted(session))
            settleFrom(readings, 0, ChipStatus::Shorted, kShortText);
        else
            settleFrom(readings, 0, ChipStatus::Missing,
                       "did not answer: no chip answered the reset");
        return readings;
    };

    // Read Power Supply to every chip: a parasite-powered one holds its read slot low.
    int r = tmex::sessionSkipRom(h);
    if (r <= 0)
        return failed("Skip ROM", r);
    if ((r = TMTouchByte(h, ds::kReadPowerSupply)) < 0 || (r = TMTouchByte(h, kReadSlots)) < 0)
        return failed("Read Power Supply", r);
    const bool parasite = r != 0xFF;

    if ((r = tmex::sessionSkipRom(h)) <= 0)
        return failed("Skip ROM", r);
    // Every chip hears this Convert T: a parasite-powered one among them
    // needs the pull-up with the byte itself.
    if ((r = session.armPullupForNextByte()) < 0)
        return failed("arming the strong pull-up", r);
    if ((r = TMTouchByte(h, ds::kConvertT)) < 0)
        return failed("Convert T", r);
    bool pullup = false;
    if (parasite) {
        r = TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
        if (r == BNO_SUCH_FUNCTION)
            note(
                "a thermometer is parasite powered but the adapter has no strong pull-up: it "
                "may read the power-on value");
        else if (r < 0)
            return failed("switching the strong pull-up on", r);
        else
            pullup = true;
    }
    if (options.sleep)
        options.sleep(options.wait);
    else
        std::this_thread::sleep_for(options.wait);
    if (pullup && (r = TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate)) < 0)
        return failed("switching the strong pull-up off", r);

    for (size_t i = 0; i < readings.size(); ++i)
        if (ds::isThermometerFamily(readings[i].rom[0]) && !readOne(session, readings[i])) {
            settleFrom(readings, i, ChipStatus::Shorted, kShortText);
            break;
        }
    return readings;
}

}  // namespace scan
