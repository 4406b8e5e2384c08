#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "shared/CounterQuery.h"

namespace brindvel {

// Shared by munin/ and metrics/: the plug-in fetch reads its counters in one batch, and the scrape
// reads the plug-in fields as fetch does.

// What one counter of a batch gave. A counter that could not be added, or had no open query to
// join, was never read; one that was read has a value only when the read succeeded with a valid
// status.
struct CounterReading {
  bool added = false;
  std::optional<double> value;
  // The value record's status after the read, which says why a counter that was read has no value.
  std::uint32_t status = pdh::kCStatusInvalidData;
};

// The wait between a fetch's two collects, which gives its rate counters their interval.
inline constexpr std::uint32_t kFetchRateWaitMs = 200;

// Many counters in one query, open as long as the batch lives: a rate counter has a value once the
// query was collected twice, over the time between the last two collects. counterPaths have no
// machine part. No event is written: what to tell about a counter without value is the caller's
// choice.
class CounterBatch {
 public:
  CounterBatch(Platform& platform, std::vector<std::string> counterPaths);
  CounterBatch(const CounterBatch&) = delete;
  CounterBatch& operator=(const CounterBatch&) = delete;

  // Adds the counters that could not be added before (an instance that did not exist yet).
  void AddMissing();
  // Whether some counter is in the query: otherwise there is nothing to collect.
  bool AnyAdded() const;
  // False when the collect failed.
  bool Collect();
  // Every counter's value after the last collect, in the order of the paths.
  std::vector<CounterReading> Read() const;

 private:
  Platform& FPlatform;
  const std::vector<std::string> FPaths;
  CounterQuery FQuery;
  std::vector<PdhCounterHandle> FHandles;
  std::vector<bool> FAdded;
};

}  // namespace brindvel
