#include "tmexdriver/client/ds18x20_reading.h"

#include <thread>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/client/chip_reading.h"
#include "tmexdriver/devices/ds18x20/commands.h"

namespace tmex::client {

namespace ds = tmex::ds18x20;

const char *stepName(ReadStep step)
{
    switch (step) {
    case ReadStep::Select: return "selecting it";
    case ReadStep::StrongAccess: return "finding it";
    case ReadStep::ConvertT: return "Convert T";
    case ReadStep::PullupOn: return "switching the strong pull-up on";
    case ReadStep::WaitForConversion: return "the conversion wait";
    case ReadStep::PullupOff: return "switching the strong pull-up off";
    case ReadStep::SelectAgain: return "selecting it again";
    case ReadStep::Access: return "finding it again";
    case ReadStep::ReadScratchpad: return "Read Scratchpad";
    case ReadStep::ScratchpadByte: return "reading the scratchpad";
    }
    return "?";
}

ThermometerReading readThermometer(Session &session, const Rom &rom, const ReadOptions &options)
{
    ThermometerReading reading;
    reading.family = ds::findFamily(rom[0]);
    if (!reading.family) {
        reading.outcome = ReadOutcome::NotAThermometer;
        return reading;
    }
    int16_t words[10] = {};
    for (size_t i = 0; i < rom.size(); ++i)
        words[i] = rom[i];
    const int32_t h = session.handle();
    void *buffer = session.stateBuffer();

    // Makes one call; false (the reading then stops) when its result says
    // it failed.
    auto call = [&](ReadStep step, int16_t result, bool failed) {
        if (options.afterCall)
            options.afterCall(step, result);
        if (failed) {
            reading.outcome = ReadOutcome::CallFailed;
            reading.failedStep = step;
            reading.failedResult = result;
        }
        return !failed;
    };
    auto accessCall = [&](ReadStep step, int16_t result) {
        return call(step, result, result != 1);
    };
    auto byteCall = [&](ReadStep step, int16_t result) { return call(step, result, result < 0); };

    if (!byteCall(ReadStep::Select, TMRom(h, buffer, words))
        || !accessCall(ReadStep::StrongAccess, TMStrongAccess(h, buffer))
        || !byteCall(ReadStep::ConvertT, TMTouchByte(h, ds::kConvertT)))
        return reading;
    const int16_t on = TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
    reading.pullupUsed = on == kLevelStrongPullup;
    if (!call(ReadStep::PullupOn, on, options.pullupRequired && !reading.pullupUsed))
        return reading;
    if (options.wait)
        options.wait(options.conversionWait);
    else
        std::this_thread::sleep_for(options.conversionWait);
    if (reading.pullupUsed
        && !byteCall(ReadStep::PullupOff,
                     TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate)))
        return reading;
    if (!byteCall(ReadStep::SelectAgain, TMRom(h, buffer, words))
        || !accessCall(ReadStep::Access, TMAccess(h, buffer))
        || !byteCall(ReadStep::ReadScratchpad, TMTouchByte(h, ds::kReadScratchpad)))
        return reading;
    for (uint8_t &byte : reading.scratchpad) {
        const int16_t r = TMTouchByte(h, 0xFF);
        if (!byteCall(ReadStep::ScratchpadByte, r))
            return reading;
        byte = uint8_t(r);
    }
    ChipReading judged;
    judgeScratchpad(*reading.family, reading.scratchpad, judged);
    reading.check = judged.check;
    if (judged.status == ChipStatus::Crc) {
        reading.outcome = ReadOutcome::BadScratchpad;
        return reading;
    }
    reading.outcome = ReadOutcome::Good;
    reading.celsius = judged.celsius;
    reading.powerOnValue = judged.status == ChipStatus::PowerOn;
    return reading;
}

std::string describe(const ThermometerReading &reading)
{
    ChipReading chip;
    chip.scratchpad = reading.scratchpad;
    chip.check = reading.check;
    chip.celsius = reading.celsius;
    switch (reading.outcome) {
    case ReadOutcome::Good:
        chip.status = reading.powerOnValue ? ChipStatus::PowerOn : ChipStatus::Ok;
        break;
    case ReadOutcome::NotAThermometer: chip.status = ChipStatus::NotAThermometer; break;
    case ReadOutcome::CallFailed:
        chip.status = ChipStatus::Fault;
        chip.failedStep = stepName(reading.failedStep);
        chip.driverResult = reading.failedResult;
        break;
    case ReadOutcome::BadScratchpad: chip.status = ChipStatus::Crc; break;
    }
    return describe(chip);
}

}  // namespace tmex::client
