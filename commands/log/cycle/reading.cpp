#include "commands/log/cycle/reading.h"

#include <cmath>

namespace qvr264log {

Temperature temperatureFromScratchpad(const tmex::ds18x20::FamilyInfo &family,
                                      const tmex::ds18x20::Scratchpad &scratchpad)
{
    using namespace tmex::ds18x20;
    Temperature t;
    t.sixteenths = int32_t(std::lround(celsius(family, scratchpad) * 16));
    t.bits = family.format == TemperatureFormat::HalfDegree ? kMaxResolutionBits
                                                            : resolutionBits(family, scratchpad);
    return t;
}

}  // namespace qvr264log
