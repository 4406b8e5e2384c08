#pragma once

#include <optional>
#include <string_view>

#include "platform/EventReport.h"

namespace brindvel {

// The LogLevel setting: the least severity written. "debug" writes what "information" writes.
std::optional<int> LogLevelSeverity(std::string_view level);

}  // namespace brindvel
