#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// Message severities.
inline constexpr int kSeverityInformation = 0;
inline constexpr int kSeverityWarning = 1;
inline constexpr int kSeverityError = 2;

// The least severity written: the LogLevel setting. Safe from every thread.
void SetLogLevel(int leastSeverity);
bool IsLogged(int severity);

// Writes one event under the source Brindvel; any other severity, or one below the log level,
// writes nothing. A source that cannot be registered throws ENTLogError. Safe from every thread.
void LogEvent(EventSource& system, const std::string& message, int severity);

// LogEvent for the places that must go on when the event log fails: false when the event source
// could not be registered, and never throws.
bool TryLogEvent(EventSource& system, const std::string& message, int severity) noexcept;

}  // namespace brindvel
