#pragma once

#include <memory>
#include <string>
#include <vector>

#include "munin/PluginFolders.h"
#include "platform/Platform.h"
#include "shared/CounterBatch.h"

namespace brindvel {

// The counters read for one plug-in; its keys after these are ignored, with a warning.
inline constexpr std::size_t kMaxPluginCounters = 1024;

// One field of a plug-in definition file: a key of section PerfData and the counter path it names.
struct PluginCounter {
  std::string field;
  std::string counterPath;
};

// One plug-in being fetched: the counters named in section PerfData of <base>\plugins\<name>.ini,
// one value line per key, in file order. All its counters share one query, collected when the
// fetch starts and again when it finishes, kFetchRateWaitMs later, so rate counters get their
// interval and the fetch waits once.
class TMuninPlugin {
 public:
  // basePath names the file in events.
  TMuninPlugin(Platform& platform, std::string basePath, std::string name);

  // Reads the file from the request's folders, adds its counters (its first kMaxPluginCounters
  // only) and collects them a first time.
  void StartFetch(const PluginFolders& folders);
  // Whether there are counters to wait for before FinishFetch.
  bool Waits() const;
  // Collects again and appends "<key>.value <number>\n" for every key.
  void FinishFetch(std::string& reply);
  // The three in one, sleeping through the wait.
  void FetchValues(const PluginFolders& folders, std::string& reply);

 private:
  Platform& FPlatform;
  const std::string FName;
  const std::string FBasePath;
  std::vector<PluginCounter> FFields;
  std::unique_ptr<CounterBatch> FBatch;
};

// The fields of a plug-in definition file's contents in file order, as "fetch" reads them through
// the system's profile reader.
std::vector<PluginCounter> PluginCountersOf(const std::string& contents);

// Keeps the first `limit` counters; a warning names the file when more are dropped.
void KeepFirstCounters(std::vector<PluginCounter>& counters, std::size_t limit, EventSource& events,
                       const std::string& fileName);

// The key names as the system's profile reader hands them over: through a buffer of 16384 bytes,
// each name followed by a zero byte and the list by one more. Names that do not fit are dropped
// and the one cut by the end of the buffer is kept cut; an empty name ends the list.
std::vector<std::string> KeyNamesThroughBuffer(const std::vector<std::string>& keys);

}  // namespace brindvel
