#include "plugins/PluginDefinition.h"

#include <algorithm>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "lib/IniFile.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {
namespace {

constexpr std::size_t kKeyNameBufferSize = 16384;

}  // namespace

std::vector<std::string> KeyNamesThroughBuffer(const std::vector<std::string>& keys) {
  std::string buffer;
  // A name ends at a zero byte of its own, as it does for the system's reader.
  for (const std::string& key : keys) buffer.append(key.substr(0, key.find('\0'))).push_back('\0');
  // A list that does not fit is cut so that its last name and two zero bytes end the buffer.
  if (buffer.size() + 1 > kKeyNameBufferSize) buffer.resize(kKeyNameBufferSize - 2);
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < buffer.size()) {
    const std::size_t end = std::min(buffer.find('\0', start), buffer.size());
    if (end == start) break;
    names.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::vector<PluginCounter> PluginCountersOf(const std::string& contents) {
  const IniFile definition = IniFile::Parse(contents);
  std::vector<PluginCounter> counters;
  for (const std::string& key : KeyNamesThroughBuffer(definition.Keys(munin::kPerfDataSection))) {
    counters.push_back({key, definition.ReadString(munin::kPerfDataSection, key, "")});
  }
  return counters;
}

void KeepFirstCounters(std::vector<PluginCounter>& counters, std::size_t limit, EventSource& events,
                       const std::string& fileName) {
  if (counters.size() <= limit) return;
  LogClientEvent(events, ClientEvent::kTooManyCounters,
                 "Plug-in file " + fileName + " names " + std::to_string(counters.size()) +
                     " counters; only the first " + std::to_string(limit) + " are read",
                 kSeverityWarning);
  counters.resize(limit);
}

void KeepScrapeCounters(std::vector<PluginCounter>& counters, std::size_t taken, std::size_t cap,
                        EventSource& events, const std::string& fileName) {
  const std::size_t room = taken < cap ? cap - taken : 0;
  if (counters.size() <= room) return;
  const std::string named =
      std::to_string(counters.size()) + (counters.size() == 1 ? " counter" : " counters");
  const std::string read = room == 0   ? "none of them is read"
                           : room == 1 ? "only the first is read"
                                       : "only the first " + std::to_string(room) + " are read";
  LogClientEvent(events, ClientEvent::kTooManyCounters,
                 "Plug-in file " + fileName + " names " + named + "; the scrape reads at most " +
                     std::to_string(cap) + " counters in all, so " + read,
                 kSeverityWarning);
  counters.resize(room);
}

}  // namespace brindvel
