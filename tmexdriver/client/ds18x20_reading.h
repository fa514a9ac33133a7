// One DS18x20 reading over the driver's eight calls, in the order the
// program's window makes them: TMRom, TMStrongAccess, Convert T, strong
// pull-up on, the conversion wait, pull-up off, TMRom, TMAccess, Read
// Scratchpad, nine reads. Stops at the first call that fails. Benchmarks and
// tests use it to measure and check that sequence on every back end; the
// commands read many chips at once through the reading engine
// (reading_engine.h), and both judge and describe a scratchpad alike
// (chip_reading.h).
#ifndef TMEXDRIVER_CLIENT_DS18X20_READING_H
#define TMEXDRIVER_CLIENT_DS18X20_READING_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/link.h"

namespace tmex::client {

// The steps of a reading, in order.
enum class ReadStep {
    Select,             // TMRom
    StrongAccess,       // TMStrongAccess
    ConvertT,           // TMTouchByte($44)
    PullupOn,           // TMOneWireLevel(set, strong pull-up)
    WaitForConversion,  // no call: the wait
    PullupOff,          // TMOneWireLevel(set, normal)
    SelectAgain,        // TMRom
    Access,             // TMAccess
    ReadScratchpad,     // TMTouchByte($BE)
    ScratchpadByte      // TMTouchByte($FF), nine times
};
const char *stepName(ReadStep step);

struct ReadOptions {
    // The longest conversion and a margin.
    std::chrono::milliseconds conversionWait{760};
    // Sleeps by default; a benchmark moves a hand-driven clock instead.
    std::function<void(std::chrono::milliseconds)> wait;
    // An adapter without the strong pull-up (its TMOneWireLevel fails) can
    // still read an externally powered chip: with this false the reading
    // goes on without it.
    bool pullupRequired = true;
    // Called after every driver call with its step and result.
    std::function<void(ReadStep, int16_t result)> afterCall;
};

enum class ReadOutcome {
    Good,             // scratchpad checked, temperature decoded
    NotAThermometer,  // the family code is none of the DS18x20 families
    CallFailed,       // a driver call gave a negative result (or, for the
                      // accesses, 0: the chip did not answer)
    BadScratchpad     // the nine bytes came but failed the check
};

struct ThermometerReading {
    ReadOutcome outcome = ReadOutcome::CallFailed;
    ReadStep failedStep = ReadStep::Select;  // with CallFailed
    int16_t failedResult = 0;                // with CallFailed
    ds18x20::ScratchpadCheck check = ds18x20::ScratchpadCheck::Good;
    const ds18x20::FamilyInfo *family = nullptr;
    bool pullupUsed = false;
    ds18x20::Scratchpad scratchpad{};
    double celsius = 0;         // with Good
    bool powerOnValue = false;  // with Good: 85 °C, the conversion may not have run
};

ThermometerReading readThermometer(Session &session, const Rom &rom,
                                   const ReadOptions &options = {});

// One line for a user: "21.50 °C, scratchpad CRC ok", or why there is none.
std::string describe(const ThermometerReading &reading);

}  // namespace tmex::client

#endif
