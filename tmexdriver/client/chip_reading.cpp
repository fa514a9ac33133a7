#include "tmexdriver/client/chip_reading.h"

#include <cstdio>

#include "tmexdriver/crc/crc8.h"

namespace tmex::client {

namespace ds = tmex::ds18x20;

const char kLineShorted[] = "the 1-Wire line is shorted";

const char *statusWord(ChipStatus status)
{
    switch (status) {
    case ChipStatus::Ok: return "ok";
    case ChipStatus::Crc: return "crc";
    case ChipStatus::Missing: return "missing";
    case ChipStatus::PowerOn: return "power-on";
    case ChipStatus::Fault: return "fault";
    case ChipStatus::Short: return "short";
    case ChipStatus::NotAThermometer: return "not-a-thermometer";
    }
    return "?";
}

std::string callFailure(const std::string &what, int result)
{
    return what + " failed (driver result " + std::to_string(result) + ")";
}

void judgeScratchpad(const ds::FamilyInfo &family, const ds::Scratchpad &pad, ChipReading &reading)
{
    reading.scratchpad = pad;
    reading.check = ds::checkScratchpad(pad);
    if (reading.check != ds::ScratchpadCheck::Good) {
        reading.status = ChipStatus::Crc;
        return;
    }
    reading.celsius = ds::celsius(family, pad);
    reading.status = ds::holdsPowerOnValue(family, pad) ? ChipStatus::PowerOn : ChipStatus::Ok;
}

std::string describe(const ChipReading &reading)
{
    char text[120];
    switch (reading.status) {
    case ChipStatus::Ok:
    case ChipStatus::PowerOn:
        std::snprintf(text, sizeof text, "%.2f °C, scratchpad CRC ok%s", reading.celsius,
                      reading.status == ChipStatus::PowerOn
                          ? " (85 °C is the power-on value: the conversion may not have run)"
                          : "");
        return text;
    case ChipStatus::Crc:
        if (reading.heldLow())
            return "scratchpad all zeros (the line is held low)";
        std::snprintf(text, sizeof text, "scratchpad CRC wrong (read %02X, computed %02X)",
                      reading.scratchpad[ds::kCrc], crc8(reading.scratchpad.data(), ds::kCrc));
        return text;
    case ChipStatus::Missing:
        return reading.silentReason.empty() ? "did not answer (missing since the search)"
                                            : "did not answer: " + reading.silentReason;
    case ChipStatus::Fault: return callFailure(reading.failedStep, reading.driverResult);
    case ChipStatus::Short: return kLineShorted;
    case ChipStatus::NotAThermometer: return "not a thermometer of the DS18x20 families";
    }
    return "?";
}

}  // namespace tmex::client
