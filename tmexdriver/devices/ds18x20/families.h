// The thermometer families that share the DS18x20 command set and
// scratchpad: the one table of their family codes and names.
#ifndef TMEXDRIVER_DEVICES_DS18X20_FAMILIES_H
#define TMEXDRIVER_DEVICES_DS18X20_FAMILIES_H

#include <cstdint>

namespace tmex::ds18x20 {

enum Family : uint8_t {
    kFamilyDs18s20 = 0x10,
    kFamilyDs1822 = 0x22,
    kFamilyDs18b20 = 0x28,
    kFamilyDs1825 = 0x3B,
    kFamilyDs28ea00 = 0x42
};

// How the temperature register counts.
enum class TemperatureFormat {
    Sixteenths,  // 1/16 °C at 12 bits; fewer bits leave the low ones undefined
    HalfDegree   // 1/2 °C, refined by COUNT_REMAIN and COUNT_PER_C (DS18S20)
};

struct FamilyInfo {
    Family family;
    const char *name;  // "DS18B20 thermometer"
    TemperatureFormat format;
    bool configurableResolution;  // the scratchpad's byte 4 sets 9 to 12 bits
};

// The family's row, or null for any other family code.
const FamilyInfo *findFamily(uint8_t familyCode);
inline bool isThermometerFamily(uint8_t familyCode)
{
    return findFamily(familyCode) != nullptr;
}

// All rows, in family code order.
const FamilyInfo *familiesBegin();
const FamilyInfo *familiesEnd();

}  // namespace tmex::ds18x20

#endif
