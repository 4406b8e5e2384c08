#include "shared/CounterBatch.h"

#include "shared/ComputerName.h"
#include "shared/CounterQuery.h"

namespace brindvel {
namespace {

// Rate counters get their interval from the two collects around this wait.
constexpr std::uint32_t kCollectIntervalMs = 200;

}  // namespace

std::vector<CounterReading> ReadCountersOnce(Platform& platform,
                                             const std::vector<std::string>& counterPaths) {
  std::vector<CounterReading> readings(counterPaths.size());
  CounterLibrary& counters = platform.counters;
  CounterQuery opened(counters);
  if (counterPaths.empty() || opened.Open() != pdh::kSuccess) return readings;
  const PdhQueryHandle query = opened.Handle();

  std::vector<std::string> fullPaths;
  fullPaths.reserve(counterPaths.size());
  for (const std::string& path : counterPaths) {
    fullPaths.push_back(FullCounterPath(platform.systemInfo, path));
  }
  std::vector<PdhCounterHandle> handles;
  const std::vector<PdhStatus> added = counters.AddCounters(query, fullPaths, handles);
  bool anyAdded = false;
  for (std::size_t i = 0; i < counterPaths.size(); ++i) {
    readings[i].added = added[i] == pdh::kSuccess;
    anyAdded = anyAdded || readings[i].added;
  }
  if (!anyAdded) return readings;

  counters.CollectQueryData(query);
  platform.clock.Sleep(kCollectIntervalMs);
  counters.CollectQueryData(query);
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (!readings[i].added) continue;
    // A fresh record is invalid, and a read whose call failed is never a value.
    PdhCounterValue record;
    const PdhStatus read = counters.GetFormattedCounterValue(handles[i], pdh::kFmtDouble, record);
    readings[i].status = record.CStatus;
    if (IsValidRead(read, record)) readings[i].value = record.doubleValue;
  }
  return readings;
}

}  // namespace brindvel
