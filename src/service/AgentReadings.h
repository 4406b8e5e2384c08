#pragma once

#include <cstdint>
#include <string>

#include "metrics/MetricsSource.h"
#include "query/RequestHandler.h"
#include "shared/AgentState.h"

namespace brindvel {

// What the metrics scrape reads from the agent, taken from the agent state as the numbered
// requests answer it. Any thread may read.
class AgentReadingsSource final : public MetricsSource {
 public:
  AgentReadingsSource(TAgentState& state, const RequestHandler& requests)
      : FState(state), FRequests(requests) {}

  AgentReadings ReadAgentValues() override;
  std::string MuninBasePath() override { return FState.basePath.Get(); }
  std::uint32_t MaxPluginFileBytes() override { return FState.maxPluginFileBytes.load(); }

 private:
  TAgentState& FState;
  const RequestHandler& FRequests;
};

}  // namespace brindvel
