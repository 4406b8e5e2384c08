/*
 * Filters events by the log level and passes them to the event writer's queue, or writes them on
 * the calling thread when no queue takes them. LogEvent checks the level and LogEventAtAnyLevel
 * skips it; both end in WriteOrQueue. The threads share the atomic level and the queue pointer,
 * which StartEventWriter sets and StopEventWriter takes away.
 */
#include "platform/EventReport.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/EventQueue.h"
#include "platform/NTEventLog.h"

namespace brindvel {

namespace {

std::atomic<LogLevel> gLogLevel{LogLevel::kInformation};

std::mutex gWriterLock;
std::shared_ptr<EventQueue> gWriter;

bool KnownSeverity(int severity) {
  return severity >= kSeverityInformation && severity <= kSeverityError;
}

// One event through its own component: register, open, report, close. False when it was not
// written.
bool WriteEvent(EventSource& system, const std::string& message, int severity) {
  TvamNTEventLog log(system);
  log.SetAppName("Brindvel");
  log.RegisterSource();
  switch (severity) {
    case kSeverityInformation:
      return log.LogInformation(message);
    case kSeverityWarning:
      return log.LogWarning(message);
    case kSeverityError:
      return log.LogError(message);
    default:
      return false;
  }
}

bool WriteQueuedEvent(EventSource& system, const std::string& message, int severity) {
  try {
    return WriteEvent(system, message, severity);
  } catch (const ENTLogError&) {
    return false;
  }
}

// True when the writer took the event.
bool Queue(EventSource& system, const std::string& message, int severity) {
  std::shared_ptr<EventQueue> writer;
  {
    // Only the pointer is copied under the lock; the copy keeps the queue alive through Push even
    // if StopEventWriter takes gWriter meanwhile.
    std::lock_guard lock(gWriterLock);
    writer = gWriter;
  }
  return writer && writer->Push(system, message, severity);
}

void WriteOrQueue(EventSource& system, const std::string& message, int severity) {
  // Push also answers true for an event that a full queue dropped, so that one is not written
  // here; a stopped queue answers false and the caller writes the event itself.
  if (!KnownSeverity(severity) || Queue(system, message, severity)) return;
  WriteEvent(system, message, severity);
}

}  // namespace

void SetLogLevel(LogLevel level) {
  gLogLevel = level;
}

LogLevel CurrentLogLevel() {
  return gLogLevel.load();
}

bool IsLogged(int severity) {
  const LogLevel level = gLogLevel.load();
  switch (severity) {
    case kSeverityError:
      return true;
    case kSeverityWarning:
      return level >= LogLevel::kWarning;
    default:
      return level >= LogLevel::kNotice;
  }
}

void LogEvent(EventSource& system, const std::string& message, int severity) {
  if (IsLogged(severity)) WriteOrQueue(system, message, severity);
}

bool TryLogEvent(EventSource& system, const std::string& message, int severity) noexcept {
  try {
    LogEvent(system, message, severity);
    // True says only that nothing was thrown: the level may have filtered the event out, or the
    // log refused it.
    return true;
  } catch (...) {
    return false;
  }
}

void LogEventAtAnyLevel(EventSource& system, const std::string& message, int severity) noexcept {
  try {
    WriteOrQueue(system, message, severity);
  } catch (...) {
    // Nowhere is left to report it.
  }
}

void StartEventWriter() {
  auto writer = std::make_shared<EventQueue>(&WriteQueuedEvent);
  std::lock_guard lock(gWriterLock);
  gWriter = std::move(writer);
}

void StopEventWriter(std::chrono::milliseconds bound) {
  std::shared_ptr<EventQueue> writer;
  {
    // Taken out first, so that later events are written directly and no caller is held at
    // gWriterLock while Stop waits.
    std::lock_guard lock(gWriterLock);
    writer = std::move(gWriter);
  }
  if (writer) writer->Stop(bound);
}

}  // namespace brindvel
