/*
 * Compares the slowest chip's conversion time with the interval and words the result.
 * intervalTooShort keeps no state, while ConversionWatch remembers its last warning so as not to
 * repeat it; both use fits() and conversionOf(), so they agree on the limit and the wording.
 */
#include "commands/log/cycle/conversion_budget.h"

#include <cmath>
#include <cstdio>

#include "commands/log/cycle/chip_ids.h"
#include "tmexdriver/devices/ds18x20/families.h"

namespace qvr264log {

namespace {

// "750 ms", "94 ms": the datasheets' times, to the millisecond.
std::string milliseconds(std::chrono::microseconds t)
{
    // Rounds to the nearest: 93750 µs gives "94 ms".
    return std::to_string(std::lround(double(t.count()) / 1000)) + " ms";
}

// "0.2 s"
std::string seconds(std::chrono::milliseconds t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(t.count()) / 1000);
    return text;
}

// "thermometer 8300.0007.5A3C.2128 (28-0000075a3c21) converts in 750 ms at 12 bits"
std::string conversionOf(const SlowestChip &slowest)
{
    const tmex::ds18x20::FamilyInfo *family = tmex::ds18x20::findFamily(slowest.rom[0]);
    std::string how;
    // Unset bits are tested first, as no resolution can be named before the chip is read.
    if (!slowest.bits)
        how = " (not read yet: the longest conversion is waited)";
    else if (family && !family->configurableResolution)
        how = " (a " + modelName(slowest.rom) + " always takes that long)";
    else
        how = " at " + std::to_string(*slowest.bits) + " bits";
    return "thermometer " + boxChipId(slowest.rom) + " (" + kernelName(slowest.rom)
           + ") converts in " + milliseconds(slowest.conversion) + how;
}

bool fits(const SlowestChip &slowest, std::chrono::milliseconds interval)
{
    // An exact match fits: 750 ms in an interval of 750 ms.
    return slowest.conversion <= interval;
}

}  // namespace

std::string intervalTooShort(const SlowestChip &slowest, std::chrono::milliseconds interval)
{
    if (fits(slowest, interval))
        return std::string();
    // The suggested interval is rounded up, 187500 µs to "0.188 s", because 0.187 s would be
    // refused again.
    return "--interval " + seconds(interval) + " is shorter than a conversion: "
           + conversionOf(slowest) + ", the slowest on the line; give an --interval of at least "
           + seconds(std::chrono::ceil<std::chrono::milliseconds>(slowest.conversion))
           + ", or a lower resolution (qvr264-chip --resolution 9 converts in 94 ms)";
}

std::string ConversionWatch::check(const std::optional<SlowestChip> &slowest)
{
    // No slowest chip counts as fitting. Forgetting the last warning lets the same chip be
    // reported again if it later exceeds the interval.
    if (!slowest || fits(*slowest, interval_)) {
        said_.reset();
        return std::string();
    }
    if (said_ && said_->rom == slowest->rom && said_->bits == slowest->bits)
        return std::string();
    said_ = slowest;
    return conversionOf(*slowest) + ", longer than the --interval of " + seconds(interval_)
           + ": the cycles take as long as it needs";
}

}  // namespace qvr264log
