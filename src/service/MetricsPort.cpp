#include <chrono>
#include <exception>
#include <future>
#include <memory>

#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsScrape.h"
#include "service/Brindvel.h"

namespace brindvel {
namespace {

// The main thread answers within this unless a slow request holds it; the scrape then goes on
// without the agent's own values.
constexpr std::chrono::seconds kMainThreadPatience{2};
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

std::optional<AgentReadings> TBrindvel::ReadAgentValues() {
  // The sampled values belong to the main thread: they are read there, between two ticks.
  auto promise = std::make_shared<std::promise<AgentReadings>>();
  std::future<AgentReadings> answer = promise->get_future();
  FMessageLoop.Post([this, promise] {
    try {
      AgentReadings readings;
      readings.version = FileVersionText();
      readings.uptimeSeconds = FUptime;
      readings.commitLimitBytes = FCommitLimit;
      readings.committedBytes = FCommittedBytes;
      const TCircularBuffer* history = FCpuHistory.load();
      for (std::size_t i = 0; i < kCpuLoadMinutes.size(); ++i) {
        // As request 2 answers: the mean of the newest samples, 0 while there are none.
        const std::int32_t mean =
            history != nullptr ? history->Average(kCpuLoadMinutes[i] * kSamplesPerMinute) : -1;
        readings.cpuLoadPercent[i] = mean < 0 ? 0 : mean;
      }
      promise->set_value(readings);
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (answer.wait_for(kMainThreadPatience) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace brindvel
