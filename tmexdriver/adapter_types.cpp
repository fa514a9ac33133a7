// The adapter types compiled into the driver. Adding a back end adds one
// row here and its folder; nothing else in the driver changes.
#include "tmexdriver/adapter_types.h"

#include <iterator>

#include "tmexdriver/api/IBTMEXPW.h"
#include "tmexdriver/ds2480b/ds2480b_link.h"
#include "tmexdriver/kernel_w1/kernel_w1_link.h"
#include "tmexdriver/sim/sim_link.h"

namespace tmex {

namespace {
const AdapterType kAdapterTypes[] = {
    {kPortTypeDs2480b, "DS2480B serial adapter", ds2480b::openDs2480bLink},
    {kPortTypeKernelW1, "Linux kernel 1-Wire master", kernel_w1::openKernelW1Link},
    {kPortTypeSimulated, "simulated 1-Wire network", sim::openSimLink},
};
}  // namespace

const AdapterType *findAdapterType(int16_t portType)
{
    for (const AdapterType &type : kAdapterTypes)
        if (type.portType == portType)
            return &type;
    return nullptr;
}

const AdapterType *adapterTypesBegin() { return std::begin(kAdapterTypes); }
const AdapterType *adapterTypesEnd() { return std::end(kAdapterTypes); }

}  // namespace tmex
