#include <exception>
#include <string>

#include "eventlog/LogEvent.h"
#include "service/Brindvel.h"

namespace brindvel {

void TBrindvel::StartMetricsPort(std::int64_t port) {
  if (port == 0 || FListeners == Listeners::kClosed) return;
  try {
    MetricsSocket.SetPort(port);
    // HTTPS when MetricsTls asks for it: the settings read at start have set the context.
    MetricsSocket.SetActive(true);
  } catch (const std::exception& failure) {
    // The other two protocols serve on; a failing event log is no reason to stop them.
    TryLogEvent(FPlatform.eventSource,
                "Brindvel Error: metrics port " + std::to_string(port) +
                    " cannot be opened: " + failure.what(),
                kSeverityError);
  }
}

}  // namespace brindvel
