#include "tmexdriver/client/reading_engine.h"

#include <algorithm>
#include <thread>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/devices/ds18x20/commands.h"

namespace tmex::client {

namespace ds = tmex::ds18x20;

namespace {

bool allOnes(const ds::Scratchpad &pad)
{
    return std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == 0xFF; });
}

StepResult failedStep(const char *what, int result)
{
    StepResult step;
    step.done = false;
    step.failedStep = what;
    step.driverResult = result;
    return step;
}

StepResult waitOut(const ConversionWait &wait, std::chrono::microseconds d)
{
    StepResult step;
    if (wait)
        step.done = wait(d);
    else
        std::this_thread::sleep_for(d);
    step.stopped = !step.done;
    return step;
}

}  // namespace

StepResult powerThrough(Session &session, std::chrono::microseconds d, const ConversionWait &wait,
                        bool &noPullup)
{
    const int32_t h = session.handle();
    const int on = TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
    noPullup = on == BNO_SUCH_FUNCTION;
    if (on < 0 && !noPullup)
        return failedStep("switching the strong pull-up on", on);
    const StepResult waited = waitOut(wait, d);
    if (!noPullup) {
        const int off = TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate);
        if (off < 0)
            return failedStep("switching the strong pull-up off", off);
    }
    return waited;
}

ReadingEngine::ReadingEngine(EngineOptions options) : options_(std::move(options)) {}

LinePower ReadingEngine::askLinePower(Session &session)
{
    LinePower power;
    uint8_t slots = 0xFF;
    const int r = tmex::sessionCommand(session.handle(), nullptr, ds::kReadPowerSupply, &slots, 1);
    power.driverResult = r < 0 ? r : 0;
    power.anyChip = r > 0;
    power.parasite = r > 0 && slots != 0xFF;
    return power;
}

std::chrono::microseconds ReadingEngine::conversionWait(const std::vector<Rom> &roms) const
{
    std::chrono::microseconds wait(0);
    for (const Rom &rom : roms) {
        const ds::FamilyInfo *family = ds::findFamily(rom[0]);
        if (!family)
            continue;
        const auto known = chips_.find(rom);
        const bool bits = known != chips_.end() && known->second.bits;
        wait = std::max(wait, bits ? ds::conversionTime(*family, *known->second.bits)
                                   : ds::kLongestConversion);
    }
    return wait;
}

StepResult ReadingEngine::convertAll(Session &session, const LinePower &power,
                                     std::chrono::microseconds wait)
{
    const int r =
        tmex::sessionCommand(session.handle(), nullptr, ds::kConvertT, nullptr, 0, power.parasite);
    if (r < 0)
        return failedStep("Convert T", r);
    if (power.parasite) {
        bool noPullup = false;
        const StepResult step = powerThrough(session, wait, options_.wait, noPullup);
        if (noPullup && !noPullupNoted_ && options_.note)
            options_.note(
                "a thermometer is parasite powered but the adapter has no strong pull-up: it "
                "may read the power-on value");
        noPullupNoted_ = noPullupNoted_ || noPullup;
        return step;
    }
    return waitOut(options_.wait, wait);
}

ChipReading ReadingEngine::readChip(Session &session, const Rom &rom)
{
    ChipReading reading;
    reading.rom = rom;
    reading.family = ds::findFamily(rom[0]);
    if (!reading.family) {
        reading.status = ChipStatus::NotAThermometer;
        return reading;
    }
    for (int attempt = 0; attempt < options_.readTries; ++attempt) {
        ds::Scratchpad pad;
        pad.fill(0xFF);
        const int r = tmex::sessionCommand(session.handle(), &rom, ds::kReadScratchpad, pad.data(),
                                           pad.size());
        if (r < 0) {
            reading.status = ChipStatus::Fault;
            reading.driverResult = r;
            reading.failedStep = "Read Scratchpad";
            if (!options_.recover || !options_.recover())
                return reading;
            continue;
        }
        if (r == 0 || allOnes(pad)) {
            // Nothing drove the line: the chip is not there.
            reading.status = ChipStatus::Missing;
            reading.silentReason = tmex::lineReason();
            continue;
        }
        const bool again = reading.status == ChipStatus::Crc;
        judgeScratchpad(*reading.family, pad, reading);
        if (reading.status == ChipStatus::Crc) {
            reading.crcRetries += again;
            continue;
        }
        chips_[rom].bits = ds::resolutionBits(*reading.family, pad);
        break;
    }
    return reading;
}

PowerSupply ReadingEngine::chipPower(Session &session, const Rom &rom)
{
    Remembered &chip = chips_[rom];
    if (chip.power != PowerSupply::Unknown)
        return chip.power;
    uint8_t slots = 0xFF;
    if (tmex::sessionCommand(session.handle(), &rom, ds::kReadPowerSupply, &slots, 1) == 1)
        chip.power = slots == 0xFF ? PowerSupply::External : PowerSupply::Parasite;
    return chip.power;
}

void ReadingEngine::forgetChip(const Rom &rom)
{
    chips_.erase(rom);
}

std::vector<ChipReading> ReadingEngine::readAll(Session &session, const std::vector<Rom> &roms,
                                                std::chrono::microseconds wait)
{
    std::vector<ChipReading> readings;
    for (const Rom &rom : roms) {
        ChipReading r;
        r.rom = rom;
        r.family = ds::findFamily(rom[0]);
        r.status = r.family ? ChipStatus::Fault : ChipStatus::NotAThermometer;
        readings.push_back(r);
    }
    // The thermometers from `from` on, not read, all get the same outcome.
    auto settleFrom = [&](size_t from, const ChipReading &outcome) {
        for (size_t i = from; i < readings.size(); ++i)
            if (readings[i].family) {
                const Rom rom = readings[i].rom;
                const ds::FamilyInfo *family = readings[i].family;
                readings[i] = outcome;
                readings[i].rom = rom;
                readings[i].family = family;
            }
        return readings;
    };
    auto failed = [&](const StepResult &step) {
        ChipReading fault;
        fault.status = ChipStatus::Fault;
        fault.failedStep = step.failedStep;
        fault.driverResult = step.driverResult;
        return settleFrom(0, fault);
    };
    ChipReading shorted;
    shorted.status = ChipStatus::Short;
    if (std::none_of(readings.begin(), readings.end(),
                     [](const ChipReading &r) { return r.family != nullptr; }))
        return readings;

    const LinePower power = askLinePower(session);
    if (power.driverResult < 0)
        return failed(failedStep("Read Power Supply", power.driverResult));
    if (!power.anyChip) {
        if (lineShorted(session))
            return settleFrom(0, shorted);
        ChipReading missing;
        missing.status = ChipStatus::Missing;
        missing.silentReason = tmex::lineReason();
        return settleFrom(0, missing);
    }
    const StepResult conversion = convertAll(session, power, wait);
    if (conversion.failed())
        return failed(conversion);

    for (size_t i = 0; i < readings.size(); ++i) {
        if (!readings[i].family)
            continue;
        readings[i] = readChip(session, readings[i].rom);
        const ChipReading &r = readings[i];
        const bool silent =
            r.status == ChipStatus::Missing || (r.status == ChipStatus::Crc && r.heldLow());
        if (silent && lineShorted(session))
            return settleFrom(i, shorted);
    }
    return readings;
}

std::optional<bool> shortFromLastReset()
{
    switch (tmex::lineCondition()) {
    case tmex::LineCondition::Shorted: return true;
    case tmex::LineCondition::Silent:
    case tmex::LineCondition::SilentUnsure:
        return false;  // the reset told what the adapter can tell
    case tmex::LineCondition::Unknown:
    case tmex::LineCondition::Answered: break;
    }
    return std::nullopt;
}

bool lineShorted(Session &session)
{
    if (const std::optional<bool> known = shortFromLastReset())
        return *known;
    return session.setup() == kSetupShorted;
}

int searchChips(Session &session, std::vector<Rom> &roms, size_t most, bool alarmOnly)
{
    Rom rom{};
    int16_t r = tmex::sessionSearch(session.handle(), session.stateBuffer(), true, rom, alarmOnly);
    for (; r == 1 && roms.size() < most;
         r = tmex::sessionSearch(session.handle(), session.stateBuffer(), false, rom, alarmOnly))
        roms.push_back(rom);
    return r < 0 ? r : 0;
}

}  // namespace tmex::client
