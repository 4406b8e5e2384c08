#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "plugins/PluginDefinition.h"
#include "shared/CounterBatch.h"

namespace brindvel {

// One plug-in being fetched: the counters named in section PerfData of <base>\plugins\<name>.ini,
// one value line per key, in file order. All its counters share one query, collected when the
// fetch starts and again when it finishes, kFetchRateWaitMs later, so rate counters get their
// interval and the fetch waits once.
class TMuninPlugin {
 public:
  // basePath names the file in events.
  TMuninPlugin(Platform& platform, std::string basePath, std::string name);

  // Adds the counters of the definition file's contents (its first kMaxPluginCounters only) and
  // collects them a first time.
  void StartFetch(const std::string& definition);
  // Whether there are counters to wait for before FinishFetch.
  bool Waits() const;
  // Collects again and appends "<key>.value <number>\n" for every key.
  void FinishFetch(std::string& reply);

 private:
  Platform& FPlatform;
  const std::string FName;
  const std::string FBasePath;
  std::vector<PluginCounter> FFields;
  std::unique_ptr<CounterBatch> FBatch;
};

}  // namespace brindvel
