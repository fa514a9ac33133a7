// Column types for test tables of seam failures: the call that fails (none:
// nothing is made to fail) and the byte a failing TMTouchByte sends (none:
// any byte).
#ifndef TESTS_SUPPORT_SEAM_SEAM_COLUMNS_H
#define TESTS_SUPPORT_SEAM_SEAM_COLUMNS_H

#include <cstdint>
#include <optional>

#include <QMetaType>

#include "tmexdriver/core/driver_call.h"

using FailingCall = std::optional<tmex::seam::Function>;
using SentByte = std::optional<int16_t>;

Q_DECLARE_METATYPE(tmex::seam::Function)
Q_DECLARE_METATYPE(FailingCall)
Q_DECLARE_METATYPE(SentByte)

#endif
