#pragma once

#include <atomic>
#include <cstdint>

#include "lib/CircularBuffer.h"
#include "lib/PublishedText.h"
#include "lib/SettingNames.h"

namespace brindvel {

inline constexpr std::int32_t kCpuHistorySlots = 17280;  // 24 hours of 5-second samples

// What the numbered requests and the Munin commands read, kept apart from the threads that serve
// them. Who writes what, and how readers on other threads see it:
// - password, version, basePath, debugLevel, maxPluginFileBytes: written by ServiceStart on the
// control thread; each
//   read sees the old value or the new one whole (a locked text or an atomic).
// - cpuHistory: the sampler adds on the main thread; any thread averages (the ring has a lock).
// - uptime, commitLimit, committedBytes: the sampler stores them on the main thread; any thread
//   loads them (atomics; each value stands alone).
struct TAgentState {
  PublishedText password;
  PublishedText version;
  PublishedText basePath;
  std::atomic<std::int32_t> debugLevel{0};
  std::atomic<std::uint32_t> maxPluginFileBytes{kDefaultMaxPluginFileBytes};

  TCircularBuffer cpuHistory{kCpuHistorySlots};
  std::atomic<std::int64_t> uptime{0};
  std::atomic<std::int64_t> commitLimit{0};
  std::atomic<std::int64_t> committedBytes{0};
};

}  // namespace brindvel
