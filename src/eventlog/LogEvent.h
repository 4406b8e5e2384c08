#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace brindvel {

// Message severities.
inline constexpr int kSeverityInformation = 0;
inline constexpr int kSeverityWarning = 1;
inline constexpr int kSeverityError = 2;

// Writes one event under the source Brindvel; any other severity, or one below the log level,
// writes nothing. A source that cannot be registered throws ENTLogError. Safe from every thread.
void LogEvent(EventSource& system, const std::string& message, int severity);

// The LogLevel setting: the least severity written. "debug" writes what "information" writes.
std::optional<int> LogLevelSeverity(std::string_view level);
void SetLogLevel(int leastSeverity);
bool IsLogged(int severity);

}  // namespace brindvel
