#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "shared/CounterBatch.h"

namespace brindvel {

// The plug-in fields' counters, kept in one query from scrape to scrape: each scrape collects once,
// so a rate covers the time since the scrape before, and no scrape waits. Other counter paths than
// the last scrape's (a plug-in file changed) start a new query, whose rate counters have no value
// until the next scrape. Meant for one scrape at a time; Close may come from any thread.
class ScrapeCounters {
 public:
  explicit ScrapeCounters(Platform& platform) : FPlatform(platform) {}

  // Collects the counters, in the order of the paths (no machine part).
  std::vector<CounterReading> Read(const std::vector<std::string>& counterPaths);
  // Closes the query; the next Read opens a new one.
  void Close();

 private:
  Platform& FPlatform;
  std::mutex FLock;
  std::vector<std::string> FPaths;
  std::unique_ptr<CounterBatch> FBatch;
};

}  // namespace brindvel
