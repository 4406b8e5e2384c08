/*
 * Reads a list of counters through a query that lives only for this call: open, add, collect twice
 * around a sleep, format, close. Results match the paths by index, so a counter that fails leaves
 * its own entry empty and shifts no other.
 */
#include "metrics/CounterBatch.h"

#include "lib/ComputerName.h"

namespace brindvel {

std::vector<std::optional<double>> ReadCountersOnce(Platform& platform,
                                                    const std::vector<std::string>& counterPaths,
                                                    std::uint32_t waitMs) {
  std::vector<std::optional<double>> values(counterPaths.size());
  CounterLibrary& counters = platform.counters;
  PdhQueryHandle query = 0;
  // Both early exits come before there is a query to close, and still return one empty entry per
  // path.
  if (counterPaths.empty() || counters.OpenQuery(query) != pdh::kSuccess) return values;

  std::vector<std::optional<PdhCounterHandle>> handles(counterPaths.size());
  bool anyAdded = false;
  for (std::size_t i = 0; i < counterPaths.size(); ++i) {
    PdhCounterHandle counter = 0;
    const std::string fullPath = FullCounterPath(platform.systemInfo, counterPaths[i]);
    if (counters.AddCounter(query, fullPath, counter) == pdh::kSuccess) {
      handles[i] = counter;
      anyAdded = true;
    }
  }
  // When no counter was added the wait is skipped too, but the open query still has to reach
  // CloseQuery below.
  if (anyAdded) {
    counters.CollectQueryData(query);
    platform.clock.Sleep(waitMs);
    counters.CollectQueryData(query);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (!handles[i]) continue;
      // A fresh record is invalid, and a read whose call failed is never a value.
      PdhCounterValue reading;
      const PdhStatus read =
          counters.GetFormattedCounterValue(*handles[i], pdh::kFmtDouble, reading);
      if (IsValidRead(read, reading)) values[i] = reading.doubleValue;
    }
  }
  counters.CloseQuery(query);
  return values;
}

}  // namespace brindvel
