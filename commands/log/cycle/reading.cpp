/*
 * Turns a chip's scratchpad into the fields of a log line: the temperature in sixteenths with its
 * written step, then the thresholds and the alarm.
 */
#include "commands/log/cycle/reading.h"

#include <cmath>

#include "tmexdriver/client/ds18x20_settings.h"

namespace qvr264log {

Temperature temperatureFromScratchpad(const tmex::ds18x20::FamilyInfo &family,
                                      const tmex::ds18x20::Scratchpad &scratchpad)
{
    using namespace tmex::ds18x20;
    Temperature t;
    // Rounded, not truncated, so tiny floating-point errors cannot cost a step: 21.0625 °C gives
    // 337, -0.5 °C gives -8.
    t.sixteenths = int32_t(std::lround(celsius(family, scratchpad) * 16));
    t.bits = family.format == TemperatureFormat::HalfDegree ? kMaxResolutionBits
                                                            : resolutionBits(family, scratchpad);
    return t;
}

void alarmFromScratchpad(const tmex::ds18x20::FamilyInfo &family,
                         const tmex::ds18x20::Scratchpad &scratchpad, Reading &reading)
{
    const tmex::client::ThermometerSettings s = tmex::client::settingsOf(family, scratchpad);
    reading.thresholds = AlarmThresholds{s.alarmLow, s.alarmHigh};
    // The caller sets the status first; otherwise the alarm stays untouched.
    if (reading.status == ReadingStatus::Ok)
        reading.alarm = tmex::ds18x20::outsideAlarmThresholds(family, scratchpad);
}

}  // namespace qvr264log
