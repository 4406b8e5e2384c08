#include <exception>

#include "eventlog/LogEvent.h"
#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsScrape.h"
#include "service/Brindvel.h"

namespace brindvel {
void TBrindvel::StartMetricsPort() {
  if (FSettings.metricsPort == 0 || FListeners == Listeners::kClosed) return;
  try {
    MetricsSocket.SetPort(FSettings.metricsPort);
    MetricsSocket.SetActive(true);
  } catch (const std::exception& failure) {
    // The other two protocols serve on; a failing event log is no reason to stop them.
    try {
      LogEvent("Brindvel Error: metrics port " + std::to_string(FSettings.metricsPort) +
                   " cannot be opened: " + failure.what(),
               kSeverityError);
    } catch (...) {
    }
  }
}

HttpResponse TBrindvel::MetricsSocketRequest(const HttpRequest& request) {
  HttpResponse response =
      AnswerMetricsRequest(request, [this] { return ScrapeMetrics(*this, FPlatform, FTelemetry); });
  FTelemetry.CountHttpRequest(request.path, response.status != 200);
  return response;
}

AgentReadings TBrindvel::ReadAgentValues() {
  // The version was read before the metrics port opened; the rest is published for any thread.
  AgentReadings readings;
  readings.version = FileVersionText();
  readings.uptimeSeconds = FState.uptime.load();
  readings.commitLimitBytes = FState.commitLimit.load();
  readings.committedBytes = FState.committedBytes.load();
  for (std::size_t i = 0; i < kCpuLoadMinutes.size(); ++i) {
    readings.cpuLoadPercent[i] = FRequests.AverageCpuLoad(kCpuLoadMinutes[i]);
  }
  return readings;
}

}  // namespace brindvel
