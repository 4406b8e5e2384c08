#include "service/MetricsPage.h"

#include <optional>
#include <string>
#include <utility>

#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsScrape.h"

namespace brindvel {

MetricsPage::MetricsPage(Platform& platform, TAgentState& state, const RequestHandler& requests,
                         Telemetry& telemetry, RequestScheduler& scheduler)
    : FPlatform(platform),
      FTelemetry(telemetry),
      FScheduler(scheduler),
      FReadings(state, requests),
      FScrapes(
          [this] { return ScrapeMetrics(FReadings, FPlatform, FScrapeCounters, FTelemetry); }) {}

void MetricsPage::MetricsSocketRequest(const HttpRequest& request, HttpRespond respond) {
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
  if (!FScheduler.Submit(RequestScheduler::kMetricsShare, [this] { FScrapes.Run(); })) {
    FScrapes.Fail();
  }
}

}  // namespace brindvel
