#include "metrics/ScrapeCounters.h"

namespace brindvel {

std::vector<CounterReading> ScrapeCounters::Read(const std::vector<std::string>& counterPaths) {
  std::lock_guard lock(FLock);
  if (FBatch && counterPaths == FPaths) {
    // A counter whose instance appeared since joins, without its first sample.
    FBatch->AddMissing();
  } else {
    FBatch.reset();
    FPaths = counterPaths;
    FBatch = std::make_unique<CounterBatch>(FPlatform, counterPaths);
  }
  if (FBatch->AnyAdded() && FBatch->Collect()) return FBatch->Read();
  // Nothing to collect, or a query that failed: the next scrape starts anew.
  FBatch.reset();
  return std::vector<CounterReading>(counterPaths.size());
}

void ScrapeCounters::Close() {
  std::lock_guard lock(FLock);
  FBatch.reset();
}

}  // namespace brindvel
