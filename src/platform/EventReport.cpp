/*
 * Drops messages below one process-wide threshold and writes the others through a TvamNTEventLog
 * that lives for a single call, so the source is opened and closed again for each event.
 */
#include "platform/EventReport.h"

#include <atomic>

#include "platform/NTEventLog.h"

namespace brindvel {

namespace {

std::atomic<int> gLeastSeverity{kSeverityInformation};

}  // namespace

void SetLogLevel(int leastSeverity) {
  gLeastSeverity = leastSeverity;
}

bool IsLogged(int severity) {
  return severity >= gLeastSeverity.load();
}

void LogEvent(EventSource& system, const std::string& message, int severity) {
  // With the threshold at 1, severity 0 returns here before a source is opened; severity 3 passes
  // but matches no case below.
  if (!IsLogged(severity)) return;
  TvamNTEventLog log(system);
  log.SetAppName("Brindvel");
  log.RegisterSource();
  switch (severity) {
    case kSeverityInformation:
      log.LogInformation(message);
      break;
    case kSeverityWarning:
      log.LogWarning(message);
      break;
    case kSeverityError:
      log.LogError(message);
      break;
    default:
      break;
  }
}

bool TryLogEvent(EventSource& system, const std::string& message, int severity) noexcept {
  try {
    LogEvent(system, message, severity);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace brindvel
