#pragma once

#include <string>

#include "metrics/MetricsSource.h"
#include "metrics/ScrapeCounters.h"
#include "platform/Platform.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The page that GET /metrics answers: the agent's values, the drives of the "df" graph, every
// field of every Munin plug-in (read through counters, collected once), the agent's telemetry, its
// own process, and the time this scrape took.
std::string ScrapeMetrics(MetricsSource& source, Platform& platform, ScrapeCounters& counters,
                          const Telemetry& telemetry);

}  // namespace brindvel
