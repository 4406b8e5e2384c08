#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// In munin/, not lib/: the rule (one query, one 200 ms wait) is the plug-in fetch's; metrics/ reads
// the plug-in fields as fetch does.

// What one counter of a batch gave. A counter that could not be added, or had no open query to
// join, was never read; one that was read has a value only when the read succeeded with a valid
// status.
struct CounterReading {
  bool added = false;
  std::optional<double> value;
  // The value record's status after the read, which says why a counter that was read has no value.
  std::uint32_t status = pdh::kCStatusInvalidData;
};

// Reads many counters in one query: every counter is added, the query is collected, then again
// 200 ms later, so rate counters get their interval once for all of them. counterPaths have no
// machine part. No event is written: what to tell about a counter without value is the caller's
// choice.
std::vector<CounterReading> ReadCountersOnce(Platform& platform,
                                             const std::vector<std::string>& counterPaths);

}  // namespace brindvel
