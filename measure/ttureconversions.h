// Thermometer scratchpad bytes to temperature, and temperature to text.
// Temperatures travel as the temperature word: hundredths of a kelvin,
// 27315 being 0.00 degrees C.
#ifndef MEASURE_TTURECONVERSIONS_H
#define MEASURE_TTURECONVERSIONS_H

#include <cstdint>

#include <QString>

// The family codes come from the driver (tmex::thermometer::kFamilyDs18b20
// and kFamilyDs18s20): the two this module understands.
#include "tmexdriver/api/tmex_extensions.h"

// What wRawTtureToCentiK gives for any other family.
constexpr uint16_t kUnsupportedFamilyCentiK = 65534;
constexpr uint16_t kZeroCelsiusCentiK = 27315;

// Scratchpad bytes 0 and 1 of a chip of family bChipFam to the temperature word.
uint16_t wRawTtureToCentiK(uint8_t bTtureLo, uint8_t bTtureHi, uint8_t bChipFam);

// The temperature word as degrees C with two decimals, "." as separator.
QString sTtureCfrmCentiK(uint16_t wTture);

#endif
