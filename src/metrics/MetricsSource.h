#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace brindvel {

// Minutes over which the CPU load is averaged for the metrics, as request 2 averages it.
inline constexpr std::array<std::int32_t, 4> kCpuLoadMinutes = {1, 5, 15, 60};

// The agent's values that the numbered requests 1, 2, 3 and 7 answer, read at one moment.
struct AgentReadings {
  std::string version;
  std::int64_t uptimeSeconds = 0;
  std::int64_t commitLimitBytes = 0;
  std::int64_t committedBytes = 0;
  // Whole percent per entry of kCpuLoadMinutes, exactly as request 2 gives it.
  std::array<std::int32_t, kCpuLoadMinutes.size()> cpuLoadPercent{};
};

// What the metrics scrape reads from the agent, from the scrape's own thread.
class MetricsSource {
 public:
  virtual ~MetricsSource() = default;
  virtual AgentReadings ReadAgentValues() = 0;
  // The Munin base directory (the Path setting) as the Munin commands see it.
  virtual std::string MuninBasePath() = 0;
  // The largest plug-in file read (the MaxPluginFileBytes setting; 0: no cap).
  virtual std::uint32_t MaxPluginFileBytes() = 0;
};

}  // namespace brindvel
