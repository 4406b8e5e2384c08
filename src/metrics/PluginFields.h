#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// One field of a Munin plug-in: a key of section PerfData of <base>\plugins\<plugin>.ini and the
// counter path it names.
struct PluginField {
  std::string plugin;
  std::string field;
  std::string counterPath;
};

// The counters read for one scrape, across plug-ins; the fields after these are ignored, with a
// warning.
inline constexpr std::size_t kMaxScrapeCounters = 4096;

// Every field of every plug-in definition file, plug-ins in the file system's order and fields in
// file order, as "fetch" would read them: at most kMaxPluginCounters of a plug-in and
// kMaxScrapeCounters in all. Names that the Munin commands never look up and files that "fetch"
// would refuse are skipped without an event.
std::vector<PluginField> ReadPluginFields(Platform& platform, const std::string& basePath,
                                          std::uint32_t maxFileBytes);

}  // namespace brindvel
