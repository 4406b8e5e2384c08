#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// Message severities.
inline constexpr int kSeverityInformation = 0;
inline constexpr int kSeverityWarning = 1;
inline constexpr int kSeverityError = 2;

// Writes one event under the source Brindvel; any other severity writes nothing. A source that
// cannot be registered throws ENTLogError. Keeps no state: safe from every thread.
void LogEvent(EventSource& system, const std::string& message, int severity);

}  // namespace brindvel
