#pragma once

#include <optional>
#include <string_view>

#include "platform/EventReport.h"

namespace brindvel {

// The words of the LogLevel setting, as an error names them.
inline constexpr const char* kLogLevelWords = "error, warning, notice, information, debug";

// The level a LogLevel word names (lower case), or none.
std::optional<LogLevel> LogLevelNamed(std::string_view word);

}  // namespace brindvel
