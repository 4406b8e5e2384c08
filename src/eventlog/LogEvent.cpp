#include "eventlog/LogEvent.h"

#include "eventlog/NTEventLog.h"

namespace brindvel {

void LogEvent(EventSource& system, const std::string& message, int severity) {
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
