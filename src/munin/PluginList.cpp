#include "munin/PluginList.h"

#include <algorithm>

#include "eventlog/LogEvent.h"
#include "munin/MuninFileNames.h"

namespace brindvel {

std::string ListPlugins(Files& files, EventSource& events, const std::string& basePath) {
  LogEvent(events, basePath, kSeverityInformation);
  std::string names;
  for (const std::string& entry : files.FindEntries(PluginSearchPattern(basePath))) {
    names += " " + entry;
    // The ".ini", whatever those four characters are.
    names.resize(names.size() - std::min<std::size_t>(4, names.size()));
  }
  if (!names.empty()) names.erase(0, 1);
  return names;
}

}  // namespace brindvel
