#pragma once

#include "metrics/ScrapeCounters.h"
#include "metrics/SharedScrape.h"
#include "net/HttpServer.h"
#include "platform/Platform.h"
#include "query/RequestHandler.h"
#include "service/AgentReadings.h"
#include "service/RequestScheduler.h"
#include "shared/AgentState.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The answers of the metrics port. The page waits for a scrape on a worker, shared with the
// requests that come while it runs.
class MetricsPage {
 public:
  MetricsPage(Platform& platform, TAgentState& state, const RequestHandler& requests,
              Telemetry& telemetry, RequestScheduler& scheduler);

  // On the main thread.
  void MetricsSocketRequest(const HttpRequest& request, HttpRespond respond);
  // Closes the scrapes' standing counter query, at the stop.
  void Close() { FScrapeCounters.Close(); }
  // What the scrape reads from the agent.
  MetricsSource& Readings() { return FReadings; }

 private:
  Platform& FPlatform;
  Telemetry& FTelemetry;
  RequestScheduler& FScheduler;
  AgentReadingsSource FReadings;
  ScrapeCounters FScrapeCounters{FPlatform};
  SharedScrape FScrapes;
};

}  // namespace brindvel
