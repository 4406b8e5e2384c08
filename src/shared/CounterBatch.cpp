/*
 * Keeps one slot per path across FPaths, FHandles and FAdded, so an index means the same counter
 * in all three and in the readings. The constructor opens the query and adds what it can; the
 * caller then collects, twice for rate counters, and reads.
 */
#include "shared/CounterBatch.h"

#include "shared/ComputerName.h"

namespace brindvel {

CounterBatch::CounterBatch(Platform& platform, std::vector<std::string> counterPaths)
    : FPlatform(platform),
      FPaths(std::move(counterPaths)),
      FQuery(platform.counters),
      FHandles(FPaths.size(), 0),
      FAdded(FPaths.size(), false) {
  // An empty batch opens no query, and AddMissing then returns at once.
  if (!FPaths.empty()) FQuery.Open();
  AddMissing();
}

void CounterBatch::AddMissing() {
  if (!FQuery.IsOpen()) return;
  // Maps a position in the shorter request back to its slot: with slots 0 and 2 missing,
  // handles[1] belongs to FHandles[2].
  std::vector<std::size_t> missing;
  std::vector<std::string> fullPaths;
  for (std::size_t i = 0; i < FPaths.size(); ++i) {
    if (FAdded[i]) continue;
    missing.push_back(i);
    fullPaths.push_back(FullCounterPath(FPlatform.systemInfo, FPaths[i]));
  }
  if (missing.empty()) return;
  std::vector<PdhCounterHandle> handles;
  const std::vector<PdhStatus> added =
      FPlatform.counters.AddCounters(FQuery.Handle(), fullPaths, handles);
  for (std::size_t j = 0; j < missing.size(); ++j) {
    // A refused counter stays missing, so a later AddMissing asks for it again.
    if (added[j] != pdh::kSuccess) continue;
    FAdded[missing[j]] = true;
    FHandles[missing[j]] = handles[j];
  }
}

bool CounterBatch::AnyAdded() const {
  for (const bool added : FAdded) {
    if (added) return true;
  }
  return false;
}

bool CounterBatch::Collect() {
  return FPlatform.counters.CollectQueryData(FQuery.Handle()) == pdh::kSuccess;
}

std::vector<CounterReading> CounterBatch::Read() const {
  std::vector<CounterReading> readings(FPaths.size());
  for (std::size_t i = 0; i < readings.size(); ++i) {
    readings[i].added = FAdded[i];
    if (!FAdded[i]) continue;
    // A fresh record is invalid, and a read whose call failed is never a value.
    PdhCounterValue record;
    const PdhStatus read =
        FPlatform.counters.GetFormattedCounterValue(FHandles[i], pdh::kFmtDouble, record);
    readings[i].status = record.CStatus;
    // The status above is kept even when no value is, so the caller can tell why.
    if (IsValidRead(read, record)) readings[i].value = record.doubleValue;
  }
  return readings;
}

}  // namespace brindvel
