#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// Reads many counters in one query: every counter is added, the query is collected, then again
// after one wait, so rate counters get their interval once for all of them. Each value is empty
// when its counter cannot be added or has no valid value; no event is written.
std::vector<std::optional<double>> ReadCountersOnce(Platform& platform,
                                                    const std::vector<std::string>& counterPaths,
                                                    std::uint32_t waitMs);

}  // namespace brindvel
