#pragma once

#include <chrono>
#include <string>

#include "platform/Platform.h"

namespace brindvel {

// Message severities.
inline constexpr int kSeverityInformation = 0;
inline constexpr int kSeverityWarning = 1;
inline constexpr int kSeverityError = 2;

// The LogLevel setting, from the fewest events to the most: errors; warnings; the information
// events of the agent's own life (start, stop, reload, install); the information events of every
// Munin command and list; the failed counter calls that DebugLevel 2 adds.
enum class LogLevel { kError, kWarning, kNotice, kInformation, kDebug };

// Safe from every thread.
void SetLogLevel(LogLevel level);
LogLevel CurrentLogLevel();
// Whether the log level writes an event of this severity (information: from kNotice on).
bool IsLogged(int severity);

// Writes one event under the source Brindvel; any other severity, or one below the log level,
// writes nothing. While the event writer runs the event is queued for it and this never waits or
// throws; otherwise it is written at once, and a source that cannot be registered throws
// ENTLogError. Safe from every thread.
void LogEvent(EventSource& system, const std::string& message, int severity);

// LogEvent for the places that must go on when the event log fails: false when the event source
// could not be registered, and never throws.
bool TryLogEvent(EventSource& system, const std::string& message, int severity) noexcept;

// TryLogEvent whatever the log level: for the events that report what the administrator asked
// for, such as the result of a reload.
void LogEventAtAnyLevel(EventSource& system, const std::string& message, int severity) noexcept;

// From the start to the stop of the service, every event goes through one queue and one writer
// thread (EventQueue), so that no caller waits for the event log. The stop writes what it can
// within the bound and never waits for the writer beyond it.
void StartEventWriter();
void StopEventWriter(std::chrono::milliseconds bound = std::chrono::seconds(1));

}  // namespace brindvel
