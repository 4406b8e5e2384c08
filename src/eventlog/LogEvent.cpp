#include "eventlog/LogEvent.h"

#include <atomic>

#include "platform/NTEventLog.h"

namespace brindvel {

namespace {

std::atomic<int> gLeastSeverity{kSeverityInformation};

}  // namespace

std::optional<int> LogLevelSeverity(std::string_view level) {
  if (level == "error") return kSeverityError;
  if (level == "warning") return kSeverityWarning;
  if (level == "information" || level == "debug") return kSeverityInformation;
  return std::nullopt;
}

void SetLogLevel(int leastSeverity) {
  gLeastSeverity = leastSeverity;
}

bool IsLogged(int severity) {
  return severity >= gLeastSeverity.load();
}

void LogEvent(EventSource& system, const std::string& message, int severity) {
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

}  // namespace brindvel
