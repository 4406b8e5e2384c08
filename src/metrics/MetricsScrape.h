#pragma once

#include <string>

#include "metrics/MetricsSource.h"
#include "platform/Platform.h"
#include "shared/Telemetry.h"

namespace brindvel {

// The page that GET /metrics answers: the agent's values, the drives of the "df" graph, every
// field of every Munin plug-in (one counter query, one 200 ms wait), the agent's telemetry, its
// own process, and the time this scrape took.
std::string ScrapeMetrics(MetricsSource& source, Platform& platform, const Telemetry& telemetry);

}  // namespace brindvel
