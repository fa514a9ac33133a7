/*
 * Carries out a chip request over one driver session and turns the results into lines of text,
 * JSON and an exit status. runChipRequest starts the session, sets it up and gives each chip in
 * turn to a ChipJob, whose run() chains steps that stop at the first one to fail. The steps share
 * outcome_ and scratchpad_, which a successful read of the chip refreshes, so a later step works
 * from what the chip last answered. Printing and exitFor then use the finished outcomes alone,
 * without the wire.
 */
#include "commands/chip/chip_run.h"

#include <cstdio>

#include "cmdline/command_line.h"
#include "commands/shared/json_text/json_text.h"
#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/api/tmex_extensions.h"
#include "tmexdriver/client/session.h"
#include "tmexdriver/devices/ds18x20/families.h"
#include "tmexdriver/network/rom_names.h"

namespace chipcmd {

namespace ds = tmex::ds18x20;
using tmex::client::PowerSupply;
using tmex::client::ScratchpadFault;
using tmex::client::Session;
using tmex::client::ThermometerSettings;

namespace {

// Decides whether the chip kept a write or a copy. All three settings must match, including those
// the request left alone, since a write sends them together.
bool sameSettings(const ThermometerSettings &a, const ThermometerSettings &b)
{
    return a.resolutionBits == b.resolutionBits && a.alarmLow == b.alarmLow
           && a.alarmHigh == b.alarmHigh;
}

// With resolutionCounts false the bits are left out, for a family whose resolution cannot be set:
// 12 bits with alarms -10 and 30 gives "12 bits, alarms -10:30 °C", or only "alarms -10:30 °C".
std::string describe(const ThermometerSettings &s, bool resolutionCounts)
{
    std::string text = resolutionCounts ? std::to_string(s.resolutionBits) + " bits, " : "";
    return text + "alarms " + std::to_string(s.alarmLow) + ":" + std::to_string(s.alarmHigh)
           + " °C";
}

// One chip's work, step by step; each step gives false when the chip's
// outcome is settled.
class ChipJob {
public:
    // The job keeps references to the session, request and hooks, so they must outlive it. The
    // ROM's first byte must be a family that findFamily knows, because its result is dereferenced
    // here.
    ChipJob(Session &session, const ChipRequest &request, const RunHooks &hooks,
            const tmex::Rom &rom)
        : session_(session), request_(request), hooks_(hooks), family_(*ds::findFamily(rom[0]))
    {
        outcome_.rom = rom;
    }

    ChipOutcome run()
    {
        // The order matters: a recall replaces the scratchpad, so it comes before the write, and
        // the copy into EEPROM comes after it to take the new values. The conversion is last and
        // uses the resolution then held. Each && ends the chain once a step has settled the
        // outcome through fail().
        if (readSettings() && (!request_.recall || recall()) && (!request_.writes() || write())
            && (!request_.save || save()) && readPower() && measure())
            outcome_.failure.clear();
        return outcome_;
    }

private:
    // The constant false lets a step settle the outcome and stop run()'s chain in one return
    // statement.
    bool fail(ChipStatus status, const std::string &why)
    {
        outcome_.status = status;
        outcome_.failure = why;
        return false;
    }

    // The scratchpad's settings now, or the outcome settled by why not.
    bool readSettings(const std::string &context = {})
    {
        ds::Scratchpad pad{};
        std::string why;
        ScratchpadFault fault = ScratchpadFault::None;
        if (tmex::client::readScratchpadOf(session_, outcome_.rom, pad, why, &fault)) {
            scratchpad_ = pad;
            outcome_.settings = tmex::client::settingsOf(family_, pad);
            return true;
        }
        // A failed read drops the settings, so the outcome does not show values from before a
        // recall, copy or conversion as if they were current.
        outcome_.settings.reset();
        // The short is tested first because it explains the failed read better than the fault's
        // own status would, and it gives the whole run a different exit status.
        if (tmex::lineCondition() == tmex::LineCondition::Shorted
            || fault == ScratchpadFault::HeldLow)
            return fail(ChipStatus::Shorted, context + "the 1-Wire line is shorted: " + why);
        // Only the first read passes no context, so only there does silence mean a missing chip.
        // One that answered earlier and then falls silent is an Error.
        if (fault == ScratchpadFault::NoAnswer && context.empty())
            return fail(ChipStatus::Missing, why);
        return fail(ChipStatus::Error, context + why);
    }

    bool recall()
    {
        std::string why;
        if (!tmex::client::recallEepromOf(session_, outcome_.rom, why))
            return fail(ChipStatus::Error, why);
        outcome_.recalled = true;
        // The recall changed the scratchpad on the chip, so it is read again: write() fills in the
        // settings the request leaves out from these values, not from those read before the
        // recall.
        return readSettings("after Recall E2: ");
    }

    // Writes `settings` and reads them back; true when the chip holds them.
    bool writeAndCheck(const ThermometerSettings &settings, std::string &why)
    {
        if (!tmex::client::writeScratchpadOf(session_, outcome_.rom, family_, settings, why))
            return false;
        if (hooks_.afterWrite)
            hooks_.afterWrite();
        ds::Scratchpad pad{};
        if (!tmex::client::readScratchpadOf(session_, outcome_.rom, pad, why)) {
            why = "the read-back failed: " + why;
            return false;
        }
        // What the chip really holds is stored before the comparison, so a mismatch is reported
        // with true values. `settings` must therefore not refer to outcome_.settings itself, or it
        // would be compared with itself; write() and save() pass local copies.
        scratchpad_ = pad;
        outcome_.settings = tmex::client::settingsOf(family_, pad);
        if (sameSettings(*outcome_.settings, settings))
            return true;
        why = "the chip holds " + describe(*outcome_.settings, family_.configurableResolution)
              + " after writing " + describe(settings, family_.configurableResolution);
        return false;
    }

    // After a write or copy that did not take: the earlier settings back.
    bool undo(const ThermometerSettings &before, const std::string &why)
    {
        // A separate string keeps the reason for the undo's own failure apart from `why`, as the
        // message may need both. A successful undo still ends in Error, because the request was
        // not met.
        std::string undoWhy;
        if (writeAndCheck(before, undoWhy))
            return fail(ChipStatus::Error, why + "; its earlier settings were written back ("
                                               + describe(before, family_.configurableResolution)
                                               + ", read back)");
        outcome_.settings.reset();
        return fail(ChipStatus::Error, why + "; writing its earlier settings back failed too ("
                                           + undoWhy + "): what it holds is unknown");
    }

    bool write()
    {
        // All three settings are written at once, so the ones not asked for are carried over from
        // the last read: a chip at 12 bits with alarms -10:30, asked for 9 bits, gets 9 bits and
        // -10:30.
        const ThermometerSettings before = *outcome_.settings;
        ThermometerSettings wanted = before;
        if (request_.resolutionBits)
            wanted.resolutionBits = *request_.resolutionBits;
        if (request_.alarms) {
            wanted.alarmLow = request_.alarms->low;
            wanted.alarmHigh = request_.alarms->high;
        }
        std::string why;
        if (writeAndCheck(wanted, why)) {
            outcome_.written = true;
            return true;
        }
        return undo(before, why);
    }

    bool save()
    {
        // Copied by value because the read after the recall replaces outcome_.settings. If the
        // copy of 9 bits did not take and the EEPROM still has 12, the recall brings 12 back and
        // the comparison below fails.
        const ThermometerSettings copied = *outcome_.settings;
        std::string why;
        if (!tmex::client::copyScratchpadOf(session_, outcome_.rom, hooks_.wait, why))
            return fail(ChipStatus::Error, why);
        // What the EEPROM holds now comes back by a recall.
        if (!tmex::client::recallEepromOf(session_, outcome_.rom, why))
            return fail(ChipStatus::Error, "Copy Scratchpad could not be checked: " + why);
        if (!readSettings("after Copy Scratchpad and Recall E2: "))
            return false;
        if (sameSettings(*outcome_.settings, copied)) {
            outcome_.saved = true;
            return true;
        }
        // The message is built before undo(), whose read-back replaces the settings it describes.
        // The recall has put the EEPROM's values in the scratchpad, so undo() writes back those
        // held there before the copy.
        const std::string notKept = "Copy Scratchpad did not take: the EEPROM holds "
                                    + describe(*outcome_.settings, family_.configurableResolution);
        return undo(copied, notKept);
    }

    bool readPower()
    {
        PowerSupply power = PowerSupply::External;
        std::string why;
        if (!tmex::client::readPowerOf(session_, outcome_.rom, power, why))
            return fail(ChipStatus::Error, why);
        outcome_.power = power;
        return true;
    }

    bool measure()
    {
        std::string why;
        // The resolution passed is the one last read from the chip, so it already reflects a
        // recall or a write made earlier in the chain.
        if (!tmex::client::convertOf(session_, outcome_.rom, family_,
                                     outcome_.settings->resolutionBits, hooks_.wait, why))
            return fail(ChipStatus::Error, why);
        // The conversion's result is fetched by this read, which refills scratchpad_; decoding the
        // temperature without it would give the reading from before the conversion.
        if (!readSettings("after Convert T: "))
            return false;
        outcome_.celsius = ds::celsius(family_, scratchpad_);
        // Nothing else sets Ok or PowerOn, so a chip that stops at an earlier step never reports
        // either. PowerOn returns true and leaves no failure text.
        outcome_.status =
            ds::holdsPowerOnValue(family_, scratchpad_) ? ChipStatus::PowerOn : ChipStatus::Ok;
        return true;
    }

    Session &session_;
    const ChipRequest &request_;
    const RunHooks &hooks_;
    const ds::FamilyInfo &family_;
    ds::Scratchpad scratchpad_{};
    ChipOutcome outcome_;
};

// Facts the job did not reach are left out. The first is joined with ": " and the rest with ", ",
// so a chip with none shows just its ID and family name.
std::string lineFor(const ChipOutcome &o)
{
    const ds::FamilyInfo &family = *ds::findFamily(o.rom[0]);
    std::vector<std::string> facts;
    if (o.settings)
        facts.push_back(describe(*o.settings, family.configurableResolution));
    if (o.power)
        facts.push_back(*o.power == PowerSupply::Parasite ? "parasite power" : "external power");
    if (o.celsius) {
        char degrees[64];
        std::snprintf(degrees, sizeof degrees, "%.4f °C", *o.celsius);
        facts.push_back(degrees);
        if (o.status == ChipStatus::PowerOn)
            facts.back() += " (85 °C is the power-on value: the conversion may not have run)";
    }
    std::string line = tmex::chipIdFromRom(o.rom) + "  " + family.name;
    for (size_t i = 0; i < facts.size(); ++i)
        line += (i ? ", " : ": ") + facts[i];
    std::string done;
    if (o.recalled)
        done += "\n    recalled from EEPROM";
    if (o.written)
        done += "\n    written and read back";
    if (o.saved)
        done += "\n    saved to EEPROM, read back after a recall";
    if (!o.failure.empty())
        done += std::string("\n    ") + statusWord(o.status) + ": " + o.failure;
    return line + done;
}

std::string jsonFor(const ChipOutcome &o)
{
    using jsontext::jsonString;
    const ds::FamilyInfo &family = *ds::findFamily(o.rom[0]);
    char code[3], degrees[32] = "null";
    std::snprintf(code, sizeof code, "%02X", o.rom[0]);
    // The temperature stays null for a power-on reading, so a program does not take 85 °C for a
    // measurement; lineFor prints it with a warning instead.
    if (o.celsius && o.status == ChipStatus::Ok)
        std::snprintf(degrees, sizeof degrees, "%.4f", *o.celsius);
    // Gives the chosen field as a bare number, or null for all three when no settings are known.
    auto number = [&](int ThermometerSettings::*field) {
        return o.settings ? std::to_string((*o.settings).*field) : std::string("null");
    };
    const char *power = !o.power                            ? "null"
                        : *o.power == PowerSupply::Parasite ? "\"parasite\""
                                                            : "\"external\"";
    std::string json =
        "{\"chip\":" + jsonString(tmex::chipIdFromRom(o.rom))
        + ",\"kernel\":" + jsonString(tmex::linuxW1Name(o.rom)) + ",\"family\":" + jsonString(code)
        + ",\"family_name\":" + jsonString(family.name)
        + ",\"resolution\":" + number(&ThermometerSettings::resolutionBits)
        + ",\"alarm_low\":" + number(&ThermometerSettings::alarmLow)
        + ",\"alarm_high\":" + number(&ThermometerSettings::alarmHigh) + ",\"power\":" + power
        + ",\"celsius\":" + degrees + ",\"recalled\":" + (o.recalled ? "true" : "false")
        + ",\"written\":" + (o.written ? "true" : "false") + ",\"saved\":"
        + (o.saved ? "true" : "false") + ",\"status\":" + jsonString(statusWord(o.status));
    if (!o.failure.empty())
        json += ",\"reason\":" + jsonString(o.failure);
    return json + "}";
}

}  // namespace

// The same words appear in the text lines and as the JSON "status", so changing one changes what
// programs reading the JSON see.
const char *statusWord(ChipStatus status)
{
    switch (status) {
    case ChipStatus::Ok: return "ok";
    case ChipStatus::PowerOn: return "power-on";
    case ChipStatus::Missing: return "missing";
    case ChipStatus::Shorted: return "short";
    case ChipStatus::Error: return "error";
    }
    return "?";
}

std::vector<ChipOutcome> runChipRequest(const ChipRequest &request, std::string &sessionFailure,
                                        const RunHooks &hooks)
{
    std::vector<ChipOutcome> outcomes;
    // The device path is tied to its port number before the Session is built, since that is when
    // the port is started.
    if (!request.device.empty())
        tmex::setPortDevice(cmdline::kDevicePathPort, request.device);
    Session session(request.portNum, request.portType);
    if (!session.started()) {
        // No chip was reached, so the list stays empty, which exitFor turns into kChipError.
        sessionFailure = tmex::startFailureReason();
        return outcomes;
    }
    const int16_t setup = session.setup();
    if (setup != kSetupOk) {
        sessionFailure = tmex::setupFailureReason();
        // Each chip gets an outcome, so the output still has a line for it. The text equals
        // sessionFailure, by which main knows not to complain of it again per chip.
        for (const tmex::Rom &rom : request.chips) {
            ChipOutcome &o = outcomes.emplace_back();
            o.rom = rom;
            o.status = setup == kSetupShorted ? ChipStatus::Shorted : ChipStatus::Error;
            o.failure = sessionFailure;
        }
        return outcomes;
    }
    for (const tmex::Rom &rom : request.chips)
        outcomes.push_back(ChipJob(session, request, hooks, rom).run());
    return outcomes;
}

void printOutcomes(const std::vector<ChipOutcome> &outcomes, bool json, std::FILE *out)
{
    for (const ChipOutcome &o : outcomes)
        std::fprintf(out, "%s\n", (json ? jsonFor(o) : lineFor(o)).c_str());
}

// A short outranks an error, and an error a missing chip, whatever their order: Missing then Error
// gives 2, and so does Error then Missing. PowerOn counts as done.
int exitFor(const std::vector<ChipOutcome> &outcomes)
{
    int exit = outcomes.empty() ? kChipError : kChipOk;
    for (const ChipOutcome &o : outcomes) {
        if (o.status == ChipStatus::Shorted)
            return kChipShorted;
        if (o.status == ChipStatus::Error)
            exit = kChipError;
        else if (o.status == ChipStatus::Missing && exit == kChipOk)
            exit = kChipMissing;
    }
    return exit;
}

}  // namespace chipcmd
