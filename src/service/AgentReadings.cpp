#include "service/AgentReadings.h"

namespace brindvel {

AgentReadings AgentReadingsSource::ReadAgentValues() {
  // Each value is published for any thread; the CPU load is averaged as request 2 averages it.
  AgentReadings readings;
  readings.version = FState.version.Get();
  readings.uptimeSeconds = FState.uptime.load();
  readings.commitLimitBytes = FState.commitLimit.load();
  readings.committedBytes = FState.committedBytes.load();
  for (std::size_t i = 0; i < kCpuLoadMinutes.size(); ++i) {
    readings.cpuLoadPercent[i] = FRequests.AverageCpuLoad(kCpuLoadMinutes[i]);
  }
  return readings;
}

}  // namespace brindvel
