// The adapter table: which back end opens the link of each adapter type.
// It sits above the back ends, beside the session code that uses it, so a
// back end knows nothing of the others and of the table.
#ifndef TMEXDRIVER_ADAPTER_TYPES_H
#define TMEXDRIVER_ADAPTER_TYPES_H

#include <cstdint>

#include "tmexdriver/link/link.h"

namespace tmex {

struct AdapterType {
    int16_t portType;
    const char *name;
    LinkOpener open;
};

// The adapter types compiled into the driver, one row each (adapter_types.cpp).
const AdapterType *findAdapterType(int16_t portType);
// All of them, for messages that list what there is.
const AdapterType *adapterTypesBegin();
const AdapterType *adapterTypesEnd();

}  // namespace tmex

#endif
