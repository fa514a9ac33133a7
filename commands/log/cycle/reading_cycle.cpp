#include "commands/log/cycle/reading_cycle.h"

#include <algorithm>

#include "commands/log/cycle/chip_ids.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/devices/ds18x20/commands.h"
#include "tmexdriver/api/tmex_extensions.h"

namespace qvr264log {

using namespace tmex::ds18x20;

namespace {

constexpr uint8_t kReadSlots = 0xFF;  // eight read slots: the chips answer in them

constexpr int kReadTries = 3;  // a failed CRC is tried twice more
constexpr size_t kMostChips = 10000;

std::string chipText(const tmex::Rom &rom)
{
    return boxChipId(rom) + " (" + kernelName(rom) + ")";
}

// Nothing but 1 bits: no chip drove the line, the selected one is not there.
bool nobodyAnswered(const Scratchpad &pad)
{
    return std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == 0xFF; });
}

// "3 lines of "fault"", for the end of a spell.
std::string linesOf(long n, const char *status)
{
    return std::to_string(n) + (n == 1 ? " line" : " lines") + " of \"" + status + "\"";
}

}  // namespace

ReadingCycle::ReadingCycle(DriverSession &session, std::vector<tmex::Rom> ids,
                           std::chrono::seconds rescan, CycleHooks hooks)
    : session_(session), searching_(ids.empty()), rescan_(rescan), hooks_(std::move(hooks))
{
    for (const tmex::Rom &rom : ids)
        chips_.emplace_back(rom);
}

std::vector<tmex::Rom> ReadingCycle::chips() const
{
    std::vector<tmex::Rom> roms;
    for (const Chip &c : chips_)
        roms.push_back(c.rom);
    return roms;
}

bool ReadingCycle::emitLine(const Reading &reading, CycleResult &result)
{
    hooks_.line(reading);
    ++result.lines;
    if (reading.status != ReadingStatus::Ok)
        ++result.failed;
    if (!hooks_.wait(std::chrono::microseconds(0))) {
        result.stopped = true;
        return false;
    }
    return true;
}

// The reading for every chip from `from` on, or one that names no chip
// when none is known yet, so the gap shows.
bool ReadingCycle::sameStatusLines(Reading r, size_t from, CycleResult &result)
{
    r.time = conversionTime_;
    if (chips_.empty())
        return emitLine(r, result);
    for (size_t i = from; i < chips_.size(); ++i) {
        r.rom = chips_[i].rom;
        if (!emitLine(r, result))
            return false;
    }
    return true;
}

bool ReadingCycle::faultLines(int driverResult, const std::string &why, size_t from,
                              CycleResult &result)
{
    if (!fault_.on)
        hooks_.note("adapter fault: " + why + "; lines say \"fault\" until it answers again");
    fault_.on = true;
    Reading r;
    r.status = ReadingStatus::Fault;
    r.driverResult = driverResult;
    const int before = result.lines;
    const bool goOn = sameStatusLines(r, from, result);
    fault_.lines += result.lines - before;
    return goOn;
}

bool ReadingCycle::shortLines(size_t from, CycleResult &result)
{
    adapterAnswers();
    if (!shorted_.on)
        hooks_.note((session_.shortReason().empty() ? std::string("the 1-Wire line is shorted")
                                                    : session_.shortReason())
                    + "; lines say \"short\" until it is mended");
    shorted_.on = true;
    Reading r;
    r.status = ReadingStatus::Short;
    const int before = result.lines;
    const bool goOn = sameStatusLines(r, from, result);
    shorted_.lines += result.lines - before;
    return goOn;
}

// The adapter cannot be used: the lines say why, a short as itself.
bool ReadingCycle::notReady(const std::string &why, size_t from, CycleResult &result)
{
    return session_.lineShorted() ? shortLines(from, result) : faultLines(0, why, from, result);
}

void ReadingCycle::adapterAnswers()
{
    if (fault_.on)
        hooks_.note("the adapter answers again, after " + linesOf(fault_.lines, "fault"));
    fault_ = Spell();
}

void ReadingCycle::lineNotShorted()
{
    if (shorted_.on)
        hooks_.note("the 1-Wire line is no longer shorted, after "
                    + linesOf(shorted_.lines, "short"));
    shorted_ = Spell();
}

void ReadingCycle::markPresent(Chip &chip, bool present)
{
    if (chip.present == present)
        return;
    chip.present = present;
    hooks_.note("thermometer " + chipText(chip.rom) + (present ? " answers again" : " is missing"));
}

bool ReadingCycle::search(CycleResult &result)
{
    std::vector<tmex::Rom> found;
    tmex::Rom rom{};
    int16_t r = tmex::sessionSearch(session_.handle(), session_.stateBuffer(), true, rom);
    for (; r == 1 && found.size() < kMostChips;
         r = tmex::sessionSearch(session_.handle(), session_.stateBuffer(), false, rom))
        if (isThermometerFamily(rom[0]))
            found.push_back(rom);
    if (r < 0) {
        session_.failed();
        faultLines(r, "the search failed (driver result " + std::to_string(r) + ")", 0, result);
        return false;
    }
    lastSearch_ = std::chrono::steady_clock::now();
    for (Chip &c : chips_) {
        c.searchedAbsent = std::find(found.begin(), found.end(), c.rom) == found.end();
        markPresent(c, !c.searchedAbsent);
    }
    for (const tmex::Rom &f : found) {
        if (std::any_of(chips_.begin(), chips_.end(), [&](const Chip &c) { return c.rom == f; }))
            continue;
        chips_.emplace_back(f);
        if (searchedOnce_)
            hooks_.note("thermometer " + chipText(f) + " appeared");
    }
    if (!searchedOnce_)
        hooks_.note(found.empty() ? std::string("no thermometer found on the network")
                                  : "found " + std::to_string(found.size()) + " thermometer"
                                        + (found.size() == 1 ? "" : "s"));
    searchedOnce_ = true;
    return true;
}

// Match ROM: the driver's access result, 0 when nothing answered the reset.
int ReadingCycle::selectChip(const tmex::Rom &rom)
{
    int16_t words[10] = {};
    for (int i = 0; i < 8; ++i)
        words[i] = rom[i];
    const int r = TMRom(session_.handle(), session_.stateBuffer(), words);
    return r < 0 ? r : TMAccess(session_.handle(), session_.stateBuffer());
}

ReadingCycle::ReadOutcome ReadingCycle::readScratchpad(const tmex::Rom &rom, Scratchpad &pad,
                                                       int &driverResult)
{
    const int32_t h = session_.handle();
    int r = selectChip(rom);
    if (r == 0)
        return ReadOutcome::NoPresence;
    if (r > 0)
        r = TMTouchByte(h, kReadScratchpad);
    for (size_t i = 0; r >= 0 && i < pad.size(); ++i) {
        r = TMTouchByte(h, kReadSlots);
        pad[i] = uint8_t(r);
    }
    if (r < 0) {
        driverResult = r;
        return ReadOutcome::Error;
    }
    return ReadOutcome::Read;
}

Reading ReadingCycle::readChip(Chip &chip)
{
    Reading reading;
    reading.time = conversionTime_;
    reading.rom = chip.rom;
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        Scratchpad pad{};
        int driverResult = 0;
        const ReadOutcome outcome = readScratchpad(chip.rom, pad, driverResult);
        if (outcome == ReadOutcome::Error) {
            reading.status = ReadingStatus::Fault;
            reading.driverResult = driverResult;
            session_.failed();
            std::string why;
            if (!session_.ready(why))
                return reading;
            continue;
        }
        if (outcome == ReadOutcome::NoPresence || nobodyAnswered(pad)) {
            reading.status = ReadingStatus::Missing;
            continue;
        }
        // All zeros (the line held low) passes the CRC but is no reading.
        chip.heldLow = std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == 0; });
        if (checkScratchpad(pad) != ScratchpadCheck::Good) {
            if (reading.status == ReadingStatus::Crc)
                ++reading.crcRetries;
            reading.status = ReadingStatus::Crc;
            continue;
        }
        reading.temperature = temperatureFromScratchpad(*chip.family, pad);
        chip.bits = resolutionBits(*chip.family, pad);
        reading.status =
            holdsPowerOnValue(*chip.family, pad) ? ReadingStatus::PowerOn : ReadingStatus::Ok;
        alarmFromScratchpad(*chip.family, pad, reading);
        break;
    }
    const bool read =
        reading.status == ReadingStatus::Ok || reading.status == ReadingStatus::PowerOn;
    if (hooks_.askPower && read && chip.power == PowerSupply::Unknown)
        chip.power = chipPower(chip.rom);
    reading.power = chip.power;
    return reading;
}

// Read Power Supply to every chip at once: any parasite-powered one holds
// the read slots low.
ReadingCycle::PowerCheck ReadingCycle::checkPower()
{
    PowerCheck check;
    const int32_t h = session_.handle();
    int r = tmex::sessionSkipRom(h);
    if (r > 0) {
        check.anyChip = true;
        r = TMTouchByte(h, kReadPowerSupply);
        if (r >= 0)
            r = TMTouchByte(h, kReadSlots);
        check.parasite = r >= 0 && r != 0xFF;
    }
    check.driverResult = r < 0 ? r : 0;
    return check;
}

// Read Power Supply to one chip: a parasite-powered one holds the read
// slots low. Unknown when the call fails; the next good read asks again.
PowerSupply ReadingCycle::chipPower(const tmex::Rom &rom)
{
    const int32_t h = session_.handle();
    int r = selectChip(rom);
    if (r <= 0)
        return PowerSupply::Unknown;
    r = TMTouchByte(h, kReadPowerSupply);
    if (r >= 0)
        r = TMTouchByte(h, kReadSlots);
    if (r < 0)
        return PowerSupply::Unknown;
    return r == 0xFF ? PowerSupply::External : PowerSupply::Parasite;
}

CycleResult ReadingCycle::run()
{
    CycleResult result;
    conversionTime_ = std::chrono::system_clock::now();
    std::string why;
    if (!session_.ready(why)) {
        notReady(why, 0, result);
        return result;
    }
    const int32_t h = session_.handle();
    auto failedCall = [&](int r, const char *what) {
        session_.failed();
        faultLines(r, std::string(what) + " failed (driver result " + std::to_string(r) + ")", 0,
                   result);
        return result;
    };
    // Before the search, which finds nothing on a shorted line either.
    const PowerCheck power = checkPower();
    if (power.driverResult < 0)
        return failedCall(power.driverResult, "Read Power Supply");
    if (!power.anyChip && session_.probeShort()) {
        shortLines(0, result);
        return result;
    }
    lineNotShorted();
    if (searching_
        && (!searchedOnce_ || rescan_.count() == 0
            || std::chrono::steady_clock::now() - lastSearch_ >= rescan_)
        && !search(result))
        return result;
    if (chips_.empty())
        return result;

    int r = power.anyChip ? tmex::sessionSkipRom(h) : 0;
    if (r < 0)
        return failedCall(r, "Skip ROM");
    if (r == 0) {
        // Nothing answers the reset: every chip is missing, and no read can tell more.
        adapterAnswers();
        for (Chip &c : chips_) {
            markPresent(c, false);
            Reading reading;
            reading.time = conversionTime_;
            reading.rom = c.rom;
            reading.status = ReadingStatus::Missing;
            if (!emitLine(reading, result))
                break;
        }
        return result;
    }
    conversionTime_ = std::chrono::system_clock::now();
    // Every chip hears this Convert T: a parasite-powered one among them
    // needs the pull-up with the byte itself.
    if ((r = session_.armPullupForNextByte()) < 0)
        return failedCall(r, "arming the strong pull-up");
    if ((r = TMTouchByte(h, kConvertT)) < 0)
        return failedCall(r, "Convert T");
    bool pullup = false;
    if (power.parasite) {
        r = TMOneWireLevel(h, kLevelOpSet, kLevelStrongPullup, kPrimeImmediate);
        if (r == BNO_SUCH_FUNCTION) {
            if (!noPullupNoted_)
                hooks_.note(
                    "a thermometer is parasite powered but the adapter has no strong "
                    "pull-up: it may read the power-on value");
            noPullupNoted_ = true;
        } else if (r < 0) {
            return failedCall(r, "switching the strong pull-up on");
        } else {
            pullup = true;
        }
    }
    std::chrono::microseconds wait(0);
    for (const Chip &c : chips_)
        wait = std::max(wait, c.bits ? conversionTime(*c.family, *c.bits) : kLongestConversion);
    const bool waited = hooks_.wait(wait);
    if (pullup && (r = TMOneWireLevel(h, kLevelOpSet, kLevelNormal, kPrimeImmediate)) < 0)
        return failedCall(r, "switching the strong pull-up off");
    if (!waited) {
        result.stopped = true;
        return result;
    }

    bool shortChecked = false;  // once a cycle is enough
    for (size_t i = 0; i < chips_.size(); ++i) {
        Chip &c = chips_[i];
        Reading reading;
        if (c.searchedAbsent) {
            reading.time = conversionTime_;
            reading.rom = c.rom;
            reading.status = ReadingStatus::Missing;
        } else {
            reading = readChip(c);
        }
        if (reading.status == ReadingStatus::Fault && !session_.ready(why)) {
            if (session_.lineShorted())
                shortLines(i, result);
            else
                emitLine(reading, result) && faultLines(reading.driverResult, why, i + 1, result);
            return result;
        }
        // A chip that answered before and now does not, or reads the line
        // held low, may be on a line shorted since the conversion.
        const bool silenced = (reading.status == ReadingStatus::Missing && c.present)
                              || (reading.status == ReadingStatus::Crc && c.heldLow);
        if (silenced && !c.searchedAbsent && !shortChecked) {
            shortChecked = true;
            if (session_.probeShort()) {
                shortLines(i, result);
                return result;
            }
        }
        if (reading.status != ReadingStatus::Fault) {
            adapterAnswers();
            markPresent(c, reading.status != ReadingStatus::Missing);
        }
        if (!emitLine(reading, result))
            return result;
    }
    return result;
}

}  // namespace qvr264log
