#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// The counters read for one plug-in; its keys after these are ignored, with a warning.
inline constexpr std::size_t kMaxPluginCounters = 1024;

// One field of a plug-in definition file: a key of section PerfData and the counter path it names.
struct PluginCounter {
  std::string field;
  std::string counterPath;
};

// The fields of a plug-in definition file's contents in file order, as "fetch" reads them through
// the system's profile reader.
std::vector<PluginCounter> PluginCountersOf(const std::string& contents);

// Keeps the first `limit` counters; a warning names the file when more are dropped.
void KeepFirstCounters(std::vector<PluginCounter>& counters, std::size_t limit, EventSource& events,
                       const std::string& fileName);
// Keeps what a scrape of at most `cap` counters, `taken` of them already, has room for; a
// warning names the file when some are left out.
void KeepScrapeCounters(std::vector<PluginCounter>& counters, std::size_t taken, std::size_t cap,
                        EventSource& events, const std::string& fileName);

// The key names as the system's profile reader hands them over: through a buffer of 16384 bytes,
// each name followed by a zero byte and the list by one more. Names that do not fit are dropped
// and the one cut by the end of the buffer is kept cut; an empty name ends the list.
std::vector<std::string> KeyNamesThroughBuffer(const std::vector<std::string>& keys);

}  // namespace brindvel
