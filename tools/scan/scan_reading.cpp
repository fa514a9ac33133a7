#include "tools/scan/scan_reading.h"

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

// Every thermometer not yet read gets the same outcome.
void settleRest(std::vector<ChipReading> &readings, ChipStatus status, const std::string &text)
{
    for (ChipReading &r : readings)
        if (r.status == ChipStatus::NotAThermometer && ds::isThermometerFamily(r.rom[0])
            && r.text.empty()) {
            r.status = status;
            r.text = text;
        }
}

const char kShortText[] = "the 1-Wire line is shorted";

// Nothing answered (a reset without presence, or every bit read 0 or 1):
// either the chip is gone or the whole line is shorted; the adapter tells.
void nobodyAnswered(tmex::client::Session &session, ChipReading &reading, bool &shorted,
                    std::vector<ChipReading> &readings)
{
    if (lineShorted(session)) {
        shorted = true;
        settleRest(readings, ChipStatus::Shorted, kShortText);
        return;
    }
    reading.status = ChipStatus::Missing;
    reading.text = "did not answer (missing since the search)";
}

// Match ROM, Read Scratchpad, nine bytes, checked.
void readOne(tmex::client::Session &session, ChipReading &reading, bool &shorted,
             std::vector<ChipReading> &readings)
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
    if (r == 0)
        return nobodyAnswered(session, reading, shorted, readings);
    if (r > 0) {
        step = "Read Scratchpad";
        r = TMTouchByte(h, ds::kReadScratchpad);
    }
    ds::Scratchpad pad{};
    for (size_t i = 0; r >= 0 && i < pad.size(); ++i) {
        step = "reading the scratchpad";
        r = TMTouchByte(h, kReadSlots);
        pad[i] = uint8_t(r);
    }
    if (r < 0) {
        reading.status = ChipStatus::Fault;
        reading.text = driverFailure(step, r);
        return;
    }
    const bool allOnes = std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == 0xFF; });
    const ds::ScratchpadCheck check = ds::checkScratchpad(pad);
    if (allOnes || check == ds::ScratchpadCheck::AllZeros) {
        nobodyAnswered(session, reading, shorted, readings);
        if (!shorted && check == ds::ScratchpadCheck::AllZeros) {
            reading.status = ChipStatus::Crc;
            reading.text = "scratchpad all zeros (the line is held low)";
        }
        return;
    }
    if (check != ds::ScratchpadCheck::Good) {
        char text[80];
        std::snprintf(text, sizeof text, "scratchpad CRC wrong (read %02X, computed %02X)",
                      pad[ds::kCrc], tmex::crc8(pad.data(), ds::kCrc));
        reading.status = ChipStatus::Crc;
        reading.text = text;
        return;
    }
    const ds::FamilyInfo &family = *ds::findFamily(reading.rom[0]);
    reading.celsius = ds::celsius(family, pad);
    const bool powerOn = ds::holdsPowerOnValue(family, pad);
    reading.status = powerOn ? ChipStatus::PowerOn : ChipStatus::Ok;
    char text[120];
    std::snprintf(text, sizeof text, "%.2f °C, scratchpad CRC ok%s", reading.celsius,
                  powerOn ? " (85 °C is the power-on value: the conversion may not have run)" : "");
    reading.text = text;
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

bool lineShorted(tmex::client::Session &session) { return session.setup() == kSetupShorted; }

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
    bool shorted = false;
    // A failed step before the reads: every thermometer is told why.
    auto failed = [&](const char *what, int r) {
        if (r == 0) {
            ChipReading none;
            nobodyAnswered(session, none, shorted, readings);
            if (!shorted)
                settleRest(readings, ChipStatus::Missing, "did not answer: no chip answered the reset");
        } else {
            settleRest(readings, ChipStatus::Fault, driverFailure(what, r));
        }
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
    if ((r = TMTouchByte(h, ds::kConvertT)) < 0)
        return failed("Convert T", r);
    bool pullup = false;
    if (parasite) {
        r = TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
        if (r == BNO_SUCH_FUNCTION)
            note("a thermometer is parasite powered but the adapter has no strong pull-up: it "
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

    for (ChipReading &reading : readings)
        if (!shorted && ds::isThermometerFamily(reading.rom[0]))
            readOne(session, reading, shorted, readings);
    return readings;
}

}  // namespace scan
