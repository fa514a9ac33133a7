#include "commands/log/cycle/reading_cycle.h"

#include <algorithm>

#include "commands/log/cycle/chip_ids.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/devices/ds18x20/scratchpad.h"

namespace qvr264log {

namespace {

constexpr size_t kMostChips = 10000;

std::string chipText(const tmex::Rom &rom)
{
    return boxChipId(rom) + " (" + kernelName(rom) + ")";
}

// "3 lines of "fault"", for the end of a spell.
std::string linesOf(long n, const char *status)
{
    return std::to_string(n) + (n == 1 ? " line" : " lines") + " of \"" + status + "\"";
}

}  // namespace

ReadingCycle::ReadingCycle(DriverSession &session, std::vector<tmex::Rom> ids,
                           std::chrono::seconds rescan, CycleHooks hooks)
    : session_(session), searching_(ids.empty()), rescan_(rescan), hooks_(std::move(hooks)),
      engine_(engineOptions())
{
    for (const tmex::Rom &rom : ids)
        chips_.emplace_back(rom);
}

tmex::client::EngineOptions ReadingCycle::engineOptions()
{
    tmex::client::EngineOptions engine;
    engine.wait = [this](std::chrono::microseconds d) { return hooks_.wait(d); };
    engine.note = [this](const std::string &note) { hooks_.note(note); };
    // A failed call: the adapter is set up again, and the read tried again.
    engine.recover = [this] {
        session_.failed();
        std::string why;
        return session_.ready(why);
    };
    return engine;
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
        hooks_.note((session_.shortReason().empty() ? std::string(tmex::client::kLineShorted)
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

bool ReadingCycle::callFailed(const std::string &what, int driverResult, CycleResult &result)
{
    session_.failed();
    return faultLines(driverResult, tmex::client::callFailure(what, driverResult), 0, result);
}

bool ReadingCycle::addChip(const tmex::Rom &rom)
{
    if (std::any_of(chips_.begin(), chips_.end(), [&](const Chip &c) { return c.rom == rom; }))
        return false;
    chips_.emplace_back(rom);
    return true;
}

bool ReadingCycle::search(CycleResult &result)
{
    std::vector<tmex::Rom> all;
    const int r = tmex::client::searchChips(session_.session(), all, kMostChips);
    if (r < 0) {
        callFailed("the search", r, result);
        return false;
    }
    // A line held low answers the reset on some masters; the search tells.
    if (all.empty() && tmex::lineCondition() == tmex::LineCondition::Shorted
        && session_.probeShort()) {
        shortLines(0, result);
        return false;
    }
    if (!all.empty())
        lineNotShorted();
    std::vector<tmex::Rom> found;
    for (const tmex::Rom &rom : all)
        if (tmex::ds18x20::isThermometerFamily(rom[0]))
            found.push_back(rom);
    lastSearch_ = std::chrono::steady_clock::now();
    for (Chip &c : chips_) {
        c.searchedAbsent = std::find(found.begin(), found.end(), c.rom) == found.end();
        if (c.searchedAbsent)
            engine_.forgetChip(c.rom);  // back, it may have been rewired
        markPresent(c, !c.searchedAbsent);
    }
    for (const tmex::Rom &f : found)
        if (addChip(f) && searchedOnce_)
            hooks_.note("thermometer " + chipText(f) + " appeared");
    if (!searchedOnce_)
        hooks_.note(found.empty() ? std::string("no thermometer found on the network")
                                  : "found " + std::to_string(found.size()) + " thermometer"
                                        + (found.size() == 1 ? "" : "s"));
    searchedOnce_ = true;
    return true;
}

Reading ReadingCycle::readChip(Chip &chip, bool &heldLow)
{
    Reading reading;
    reading.time = conversionTime_;
    reading.rom = chip.rom;
    heldLow = false;
    if (chip.searchedAbsent) {
        reading.status = ReadingStatus::Missing;
        return reading;
    }
    tmex::client::Session &session = session_.session();
    const tmex::client::ChipReading read = engine_.readChip(session, chip.rom);
    reading.status = read.status;
    reading.driverResult = read.driverResult;
    reading.crcRetries = read.crcRetries;
    heldLow = read.status == ReadingStatus::Crc && read.heldLow();
    if (read.read()) {
        reading.temperature = temperatureFromScratchpad(*read.family, read.scratchpad);
        alarmFromScratchpad(*read.family, read.scratchpad, reading);
        chip.bits = tmex::ds18x20::resolutionBits(*read.family, read.scratchpad);
        if (hooks_.askPower)
            reading.power = engine_.chipPower(session, chip.rom);
    }
    return reading;
}

// How much longer than this cycle's wait the chip's resolution, as just
// read, needs for its conversion; none when the wait was enough.
std::optional<std::chrono::microseconds> ReadingCycle::conversionLeft(const Chip &chip) const
{
    const tmex::ds18x20::FamilyInfo *family = tmex::ds18x20::findFamily(chip.rom[0]);
    if (!chip.bits || !family)
        return std::nullopt;
    const std::chrono::microseconds needed = tmex::ds18x20::conversionTime(*family, *chip.bits);
    if (needed <= waited_)
        return std::nullopt;
    return needed - waited_;
}

void ReadingCycle::learnResolutions()
{
    std::string why;
    if (!session_.ready(why))
        return;
    tmex::client::Session &session = session_.session();
    if (searching_ && !searchedOnce_) {
        std::vector<tmex::Rom> found;
        if (tmex::client::searchChips(session, found, kMostChips) < 0)
            return;
        for (const tmex::Rom &f : found)
            if (tmex::ds18x20::isThermometerFamily(f[0]))
                addChip(f);
    }
    for (Chip &c : chips_) {
        const tmex::client::ChipReading read = engine_.readChip(session, c.rom);
        if (read.read())
            c.bits = tmex::ds18x20::resolutionBits(*read.family, read.scratchpad);
    }
}

std::optional<SlowestChip> ReadingCycle::slowestChip(bool readOnly) const
{
    std::optional<SlowestChip> slowest;
    for (const Chip &c : chips_) {
        const tmex::ds18x20::FamilyInfo *family = tmex::ds18x20::findFamily(c.rom[0]);
        if (c.searchedAbsent || !family || (readOnly && !c.bits))
            continue;
        const std::chrono::microseconds conversion =
            c.bits ? tmex::ds18x20::conversionTime(*family, *c.bits)
                   : tmex::ds18x20::kLongestConversion;
        if (!slowest || conversion > slowest->conversion)
            slowest = SlowestChip{c.rom, c.bits, conversion};
    }
    return slowest;
}

// The adapter answers and is set up.
bool ReadingCycle::adapterReady(CycleResult &result)
{
    std::string why;
    if (session_.ready(why))
        return true;
    notReady(why, 0, result);
    return false;
}

// The power question's answer: the adapter failed, or nothing answers
// because the line is shorted (before the search, which finds nothing on a
// shorted line either).
bool ReadingCycle::lineUsable(const tmex::client::LinePower &power, CycleResult &result)
{
    if (power.driverResult < 0) {
        callFailed("Read Power Supply", power.driverResult, result);
        return false;
    }
    if (!power.anyChip && session_.probeShort()) {
        shortLines(0, result);
        return false;
    }
    // A presence pulse alone does not end a short: a kernel master reads a
    // line held low as one. A chip found or read does.
    if (!power.anyChip)
        lineNotShorted();
    return true;
}

bool ReadingCycle::searchWhenDue(CycleResult &result)
{
    const bool due = searching_
                     && (!searchedOnce_ || rescan_.count() == 0
                         || std::chrono::steady_clock::now() - lastSearch_ >= rescan_);
    return !due || search(result);
}

// Nothing answers the reset: every chip is missing, and no read can tell more.
bool ReadingCycle::chipsAnswer(const tmex::client::LinePower &power, CycleResult &result)
{
    if (power.anyChip)
        return true;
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
    return false;
}

bool ReadingCycle::convertEveryChip(const tmex::client::LinePower &power, CycleResult &result)
{
    conversionTime_ = std::chrono::system_clock::now();
    // The slowest chip the last search found sets the wait, the figure the
    // interval is checked against; one it missed is read by nobody.
    const std::optional<SlowestChip> slowest = slowestChip();
    waited_ = slowest ? slowest->conversion : std::chrono::microseconds(0);
    const tmex::client::StepResult step = engine_.convertAll(session_.session(), power, waited_);
    if (step.failed()) {
        callFailed(step.failedStep, step.driverResult, result);
        return false;
    }
    result.stopped = step.stopped;
    return step.done;
}

void ReadingCycle::readEveryChip(CycleResult &result)
{
    bool shortChecked = false;  // once a cycle is enough
    for (size_t i = 0; i < chips_.size(); ++i) {
        Chip &c = chips_[i];
        bool heldLow = false;
        Reading reading = readChip(c, heldLow);
        if (const auto more = conversionLeft(c)) {
            // Its resolution went up since its last read (another program set
            // it): its conversion was not done. The rest is waited, and the
            // read made again, so that its line holds this conversion.
            if (!hooks_.wait(*more)) {
                result.stopped = true;
                return;
            }
            waited_ += *more;
            reading = readChip(c, heldLow);
        }
        std::string why;
        if (reading.status == ReadingStatus::Fault && !session_.ready(why)) {
            if (session_.lineShorted())
                shortLines(i, result);
            else
                emitLine(reading, result) && faultLines(reading.driverResult, why, i + 1, result);
            return;
        }
        // A chip that answered before and now does not, reads the line held
        // low or fails with the adapter still there, may be on a line
        // shorted since the conversion.
        const bool silenced = (reading.status == ReadingStatus::Missing && c.present) || heldLow
                              || reading.status == ReadingStatus::Fault;
        if (silenced && !c.searchedAbsent && !shortChecked) {
            shortChecked = true;
            if (session_.probeShort()) {
                shortLines(i, result);
                return;
            }
        }
        if (reading.status != ReadingStatus::Fault) {
            adapterAnswers();
            lineNotShorted();
            markPresent(c, reading.status != ReadingStatus::Missing);
        }
        if (!emitLine(reading, result))
            return;
    }
}

CycleResult ReadingCycle::run()
{
    CycleResult result;
    conversionTime_ = std::chrono::system_clock::now();
    if (!adapterReady(result))
        return result;
    const tmex::client::LinePower power = engine_.askLinePower(session_.session());
    if (!lineUsable(power, result) || !searchWhenDue(result) || chips_.empty()
        || !chipsAnswer(power, result) || !convertEveryChip(power, result))
        return result;
    readEveryChip(result);
    return result;
}

}  // namespace qvr264log
