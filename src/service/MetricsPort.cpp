#include <exception>
#include <optional>
#include <string>

#include "eventlog/LogEvent.h"
#include "metrics/MetricsEndpoint.h"
#include "service/Brindvel.h"

namespace brindvel {
void TBrindvel::StartMetricsPort() {
  if (FSettings.metricsPort == 0 || FListeners == Listeners::kClosed) return;
  try {
    MetricsSocket.SetPort(FSettings.metricsPort);
    // HTTPS when MetricsTls asks for it: the context was made from the settings read just before.
    MetricsSocket.SetTls(FTls.metrics);
    MetricsSocket.SetActive(true);
  } catch (const std::exception& failure) {
    // The other two protocols serve on; a failing event log is no reason to stop them.
    TryLogEvent(FPlatform.eventSource,
                "Brindvel Error: metrics port " + std::to_string(FSettings.metricsPort) +
                    " cannot be opened: " + failure.what(),
                kSeverityError);
  }
}

void TBrindvel::MetricsSocketRequest(const HttpRequest& request, HttpRespond respond) {
  const auto answer = [this, request, respond](HttpResponse response) {
    FTelemetry.CountHttpRequest(request.path, response.status != 200);
    respond(std::move(response));
  };
  // What needs no page is answered here; the scrape is never called for it.
  if (!AsksForMetricsPage(request)) {
    return answer(AnswerMetricsRequest(request, [] { return std::string(); }));
  }
  const bool first = FScrapes.Wait([request, answer](const std::optional<std::string>& page) {
    if (!page) return answer(HttpErrorResponse(503));
    answer(AnswerMetricsRequest(request, [&page] { return *page; }));
  });
  if (!first) return;
  // Every worker busy and the queue full, or no pool: unavailable now, not a failure.
  if (FWorkers.Submit([this] { FScrapes.Run(); }, kMetricsShare) !=
      WorkerPool::Admission::kQueued) {
    FScrapes.Fail();
  }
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
