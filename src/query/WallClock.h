#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace brindvel {

// Milliseconds from 1970-01-01 00:00:00 to the date-time, both read as wall-clock times with no
// time-zone correction; negative before 1970.
std::int64_t WallClockMilliseconds(const LocalDateTime& time);

}  // namespace brindvel
