#include <exception>

#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsScrape.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

constexpr std::int32_t kSamplesPerMinute = 12;

}  // namespace

void TBrindvel::StartMetricsPort() {
  if (FMetricsPort == 0) return;
  try {
    MetricsSocket.SetPort(FMetricsPort);
    MetricsSocket.SetActive(true);
  } catch (const std::exception& failure) {
    LogFailure("Brindvel Error: metrics port " + std::to_string(FMetricsPort) +
               " cannot be opened: " + failure.what());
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
  readings.uptimeSeconds = FSampledValues.Uptime();
  readings.commitLimitBytes = FSampledValues.CommitLimit();
  readings.committedBytes = FSampledValues.CommittedBytes();
  const TCircularBuffer* history = FCpuHistory.load();
  for (std::size_t i = 0; i < kCpuLoadMinutes.size(); ++i) {
    // As request 2 answers: the mean of the newest samples, 0 while there are none.
    const std::int32_t mean =
        history != nullptr ? history->Average(kCpuLoadMinutes[i] * kSamplesPerMinute) : -1;
    readings.cpuLoadPercent[i] = mean < 0 ? 0 : mean;
  }
  return readings;
}

}  // namespace brindvel
