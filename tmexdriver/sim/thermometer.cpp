// DS18B20 / DS18S20 model, answering slot by slot as the datasheets describe.
// Only what a master can observe is modelled: presence, the ROM commands'
// bit streams, the function commands, conversion timing and parasite power.
#include <algorithm>
#include <cmath>

#include "tmexdriver/crc/crc8.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"
#include "tmexdriver/link/rom_commands.h"
#include "tmexdriver/sim/sim_network.h"

namespace tmex::sim {

using std::chrono::nanoseconds;
using namespace tmex::ds18x20;

namespace {

constexpr nanoseconds kCopyTime = std::chrono::milliseconds(10);
// A parasite chip draws its conversion or copy current at once: without the
// strong pull-up within this time the line sags and the chip resets.
constexpr nanoseconds kPowerDeadline = std::chrono::microseconds(10);

enum class Phase {
    Idle,  // not addressed: waits for the next reset
    RomCommand,
    MatchRom,
    ReadRom,
    Search,
    FunctionCommand,
    WriteScratchpad,
    ReadScratchpad,
    ReadPowerSupply,
    Busy  // after Convert T, Copy or Recall: read slots give 0 until done
};

}  // namespace

struct Thermometer::State {
    Rom rom{};
    Power power = Power::External;
    const FamilyInfo *family = nullptr;
    bool s20 = false;  // the half-degree format
    double celsius = 0;
    double (*celsiusAt)(nanoseconds) = nullptr;
    Fault fault = Fault::None;

    // Scratchpad and EEPROM.
    int16_t reg = kPowerOnSixteenths;
    // TH, TL and the configuration, in the scratchpad and in the EEPROM.
    struct Settings {
        uint8_t th, tl, config;
    };
    Settings pad{kFactoryAlarmHigh, kFactoryAlarmLow, kFactoryConfiguration};
    Settings ee{kFactoryAlarmHigh, kFactoryAlarmLow, kFactoryConfiguration};
    uint8_t countRemain = kPowerOnCountRemain;

    // Where the chip is in the current exchange.
    Phase phase = Phase::Idle;
    int bitIndex = 0;     // bits received or sent in this phase
    uint8_t shiftIn = 0;  // byte being received
    int byteIndex = 0;    // bytes received by Write Scratchpad
    int searchSub = 0;    // 0 bit, 1 complement, 2 the master's choice
    Scratchpad out{};

    // Conversion and EEPROM copy.
    bool converting = false;
    bool waitingForPullup = false;  // parasite: Convert T or Copy seen, power not yet on
    nanoseconds idleWaiting{0};     // idle line time spent waiting so far
    bool copyPending = false;       // parasite: Copy Scratchpad awaits its power
    bool pullupOn = false;
    nanoseconds convEnd{0};
    double measured = 0;     // what the running conversion will report
    bool alarmFlag = false;  // set by each conversion, as the chip does
    nanoseconds busyUntil{0};

    void powerOn()
    {
        reg = powerOnRegister(family->format);
        countRemain = kPowerOnCountRemain;
        pad = ee;
        phase = Phase::Idle;
        converting = waitingForPullup = copyPending = alarmFlag = false;
    }

    int resolutionBits() const
    {
        return family->configurableResolution ? resolutionFromConfiguration(pad.config)
                                              : kMinResolutionBits;
    }

    nanoseconds conversionTime() const
    {
        return ds18x20::conversionTime(*family, resolutionBits());
    }

    double temperatureAt(nanoseconds t) const { return celsiusAt ? celsiusAt(t) : celsius; }

    void finishConversion()
    {
        converting = false;
        storeReading(std::clamp(measured, -55.0, 125.0));
        alarmFlag = alarm();
    }

    void storeReading(double c)
    {
        if (s20) {
            reg = int16_t(std::lround(c * 2));
            // COUNT_REMAIN such that reg/2 (0.5 bit dropped) - 0.25 +
            // (16 - COUNT_REMAIN)/16 gives back the temperature.
            const int whole = int(std::floor(reg / 2.0));
            const long counts = std::lround((c - whole + 0.25) * kCountPerCValue);
            countRemain = uint8_t(std::clamp<long>(kCountPerCValue - counts, 0, kCountPerCValue));
            return;
        }
        // Below 12 bits the low bits are undefined: they keep what they held.
        const int shift = kMaxResolutionBits - resolutionBits();
        const long steps = std::lround(c * (16 >> shift));
        const int raw = int(steps * (1 << shift));
        const int undefined = (1 << shift) - 1;
        reg = int16_t((raw & ~undefined) | (reg & undefined));
    }

    // Brings the chip's clock up to `now`: a conversion whose time has
    // passed (with power, for a parasite chip) updates the register.
    void advance(nanoseconds now)
    {
        if (converting && !waitingForPullup && now >= convEnd
            && (power == Power::External || pullupOn))
            finishConversion();
    }

    // A parasite chip still converting or about to copy loses its power at
    // any reset or time slot (and when the pull-up goes off early or comes
    // too late): it resets to power-on values.
    bool brownsOut() const { return power == Power::Parasite && (converting || copyPending); }

    void awaitPower()
    {
        waitingForPullup = true;
        idleWaiting = nanoseconds(0);
    }

    bool alarm() const
    {
        const int whole = int(std::floor(s20 ? reg / 2.0 : reg / 16.0));
        return whole >= int8_t(pad.th) || whole <= int8_t(pad.tl);
    }

    // Gathers a bit into shiftIn; true when a byte is complete.
    bool receiveBit(int masterBit)
    {
        if (bitIndex == 0)
            shiftIn = 0;
        if (masterBit)
            shiftIn |= uint8_t(1u << bitIndex);
        if (++bitIndex < 8)
            return false;
        bitIndex = 0;
        return true;
    }

    void enter(Phase p)
    {
        phase = p;
        bitIndex = 0;
        searchSub = 0;
    }

    void romCommand(uint8_t cmd)
    {
        switch (cmd) {
        case kSearchRom:
        case kAlarmSearch:
            // A chip without an alarm sits out an Alarm Search.
            enter(cmd == kAlarmSearch && !alarmFlag ? Phase::Idle : Phase::Search);
            break;
        case kReadRom: enter(Phase::ReadRom); break;
        case kMatchRom: enter(Phase::MatchRom); break;
        case kSkipRom: enter(Phase::FunctionCommand); break;
        default: enter(Phase::Idle); break;
        }
    }

    void fillScratchpad()
    {
        out[kTemperatureLsb] = uint8_t(reg & 0xFF);
        out[kTemperatureMsb] = uint8_t((reg >> 8) & 0xFF);
        out[kAlarmHigh] = pad.th;
        out[kAlarmLow] = pad.tl;
        out[kReserved5] = kReservedFF;
        if (s20) {
            out[kConfiguration] = kReservedFF;
            out[kCountRemain] = countRemain;
            out[kCountPerC] = kCountPerCValue;
        } else {
            out[kConfiguration] = pad.config;
            out[kCountRemain] = kReserved6;
            out[kCountPerC] = kReserved7;
        }
        out[kCrc] = crc8(out.data(), kCrc);
        if (fault == Fault::BadScratchpadCrc || fault == Fault::BadScratchpadCrcOnce)
            out[kCrc] ^= 0xFF;
        if (fault == Fault::BadScratchpadCrcOnce)
            fault = Fault::None;
    }

    void functionCommand(uint8_t cmd, nanoseconds now)
    {
        switch (cmd) {
        case kConvertT:
            // Sampled at the start, so a test's later setTemperature does
            // not reach back into a conversion already under way.
            converting = true;
            measured = temperatureAt(now);
            convEnd = now + conversionTime();
            if (power == Power::Parasite)
                awaitPower();
            enter(Phase::Busy);
            break;
        case kWriteScratchpad:
            byteIndex = 0;
            enter(Phase::WriteScratchpad);
            break;
        case kReadScratchpad:
            fillScratchpad();
            enter(Phase::ReadScratchpad);
            break;
        case kCopyScratchpad:
            if (power == Power::Parasite) {
                copyPending = true;  // copied once the power is there
                awaitPower();
            } else {
                ee = pad;
            }
            busyUntil = now + kCopyTime;
            enter(Phase::Busy);
            break;
        case kRecallE2:
            pad = ee;
            enter(Phase::Busy);
            break;
        case kReadPowerSupply: enter(Phase::ReadPowerSupply); break;
        default: enter(Phase::Idle); break;
        }
    }

    void writeScratchpadByte(uint8_t byte, int index)
    {
        if (index == 0)
            pad.th = byte;
        else if (index == 1)
            pad.tl = byte;
        else if (index == 2 && !s20)
            pad.config =
                configurationFor(resolutionFromConfiguration(byte));  // only R1 R0 are writable
    }

    int timeSlot(int masterBit, nanoseconds now)
    {
        switch (phase) {
        case Phase::Idle: return 1;
        case Phase::RomCommand:
            if (receiveBit(masterBit))
                romCommand(shiftIn);
            return 1;
        case Phase::MatchRom:
            if (masterBit != int(romBit(rom, bitIndex)))
                enter(Phase::Idle);
            else if (++bitIndex == 64)
                enter(Phase::FunctionCommand);
            return 1;
        case Phase::ReadRom: {
            const int bit = romBit(rom, bitIndex);
            if (++bitIndex == 64)
                enter(Phase::FunctionCommand);
            return bit;
        }
        case Phase::Search: {
            const int bit = romBit(rom, bitIndex);
            if (searchSub == 0) {
                searchSub = 1;
                return bit;
            }
            if (searchSub == 1) {
                searchSub = 2;
                return !bit;
            }
            searchSub = 0;
            if (masterBit != bit)
                enter(Phase::Idle);
            else if (++bitIndex == 64)
                enter(Phase::FunctionCommand);
            return 1;
        }
        case Phase::FunctionCommand:
            if (receiveBit(masterBit))
                functionCommand(shiftIn, now);
            return 1;
        case Phase::WriteScratchpad: {
            const int index = byteIndex;
            if (receiveBit(masterBit)) {
                writeScratchpadByte(shiftIn, index);
                ++byteIndex;
                if (byteIndex == (s20 ? 2 : 3))
                    enter(Phase::Idle);
            }
            return 1;
        }
        case Phase::ReadScratchpad: {
            if (bitIndex >= int(kScratchpadSize * 8))
                return 1;
            const int bit = (out[bitIndex / 8] >> (bitIndex % 8)) & 1;
            ++bitIndex;
            return bit;
        }
        case Phase::ReadPowerSupply: return power == Power::Parasite ? 0 : 1;
        case Phase::Busy: return converting || now < busyUntil ? 0 : 1;
        }
        return 1;
    }
};

Thermometer::Thermometer(Rom rom, Power power, double celsius) : state_(std::make_shared<State>())
{
    state_->rom = rom;
    state_->power = power;
    // Any other family code behaves as a DS18B20.
    const FamilyInfo *family = findFamily(rom[0]);
    state_->family = family ? family : findFamily(kFamilyDs18b20);
    state_->s20 = state_->family->format == TemperatureFormat::HalfDegree;
    state_->celsius = celsius;
    state_->powerOn();
}

void Thermometer::setTemperature(double celsius)
{
    state_->celsius = celsius;
    state_->celsiusAt = nullptr;
}

void Thermometer::setTemperatureFunction(double (*celsiusAt)(nanoseconds))
{
    state_->celsiusAt = celsiusAt;
}

void Thermometer::setFault(Fault fault)
{
    state_->fault = fault;
}

const Rom &Thermometer::rom() const
{
    return state_->rom;
}

bool Thermometer::reset(nanoseconds now)
{
    State &s = *state_;
    if (s.fault == Fault::Silent) {
        s.enter(Phase::Idle);
        return false;
    }
    s.advance(now);
    if (s.brownsOut())
        s.powerOn();
    s.enter(Phase::RomCommand);
    return true;
}

int Thermometer::timeSlot(int masterBit, nanoseconds now)
{
    State &s = *state_;
    if (s.fault == Fault::Silent)
        return 1;
    s.advance(now);
    if (s.brownsOut()) {
        s.powerOn();
        return 1;
    }
    return s.timeSlot(masterBit, now);
}

void Thermometer::strongPullup(bool on, nanoseconds now)
{
    State &s = *state_;
    if (on) {
        s.pullupOn = true;
        if (s.waitingForPullup) {
            // The conversion or the copy runs from the moment it has power.
            s.waitingForPullup = false;
            if (s.converting)
                s.convEnd = now + s.conversionTime();
            if (s.copyPending) {
                s.ee = s.pad;
                s.copyPending = false;
                s.busyUntil = now + kCopyTime;
            }
        }
        return;
    }
    s.advance(now);
    s.pullupOn = false;
    if (s.brownsOut())
        s.powerOn();
}

void Thermometer::lineIdle(nanoseconds time, nanoseconds)
{
    State &s = *state_;
    if (!s.waitingForPullup)
        return;
    s.idleWaiting += time;
    if (s.idleWaiting > kPowerDeadline)
        s.powerOn();
}

}  // namespace tmex::sim
