#include "tmexdriver/devices/ds18x20/families.h"

#include <iterator>

namespace tmex::ds18x20 {

namespace {
const FamilyInfo kFamilies[] = {
    {kFamilyDs18s20, "DS18S20 thermometer", TemperatureFormat::HalfDegree, false},
    {kFamilyDs1822, "DS1822 thermometer", TemperatureFormat::Sixteenths, true},
    {kFamilyDs18b20, "DS18B20 thermometer", TemperatureFormat::Sixteenths, true},
    {kFamilyDs1825, "DS1825 thermometer", TemperatureFormat::Sixteenths, true},
    {kFamilyDs28ea00, "DS28EA00 thermometer", TemperatureFormat::Sixteenths, true},
};
}  // namespace

const FamilyInfo *findFamily(uint8_t familyCode)
{
    for (const FamilyInfo &info : kFamilies)
        if (info.family == familyCode)
            return &info;
    return nullptr;
}

const FamilyInfo *familiesBegin()
{
    return std::begin(kFamilies);
}
const FamilyInfo *familiesEnd()
{
    return std::end(kFamilies);
}

}  // namespace tmex::ds18x20
