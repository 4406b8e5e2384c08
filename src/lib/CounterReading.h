#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The record for one formatted read: invalid until a read fills it, so a call that fails and
// leaves it untouched is never taken for a value.
inline PdhCounterValue UnreadCounterValue() {
  return PdhCounterValue{pdh::kCStatusInvalidData, 0, 0.0};
}

}  // namespace brindvel
