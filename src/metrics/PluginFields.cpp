#include "metrics/PluginFields.h"

#include <utility>

#include "plugins/MuninFileNames.h"
#include "plugins/PluginDefinition.h"
#include "plugins/PluginFolders.h"

namespace brindvel {

std::vector<PluginField> ReadPluginFields(Files& files, EventSource& events,
                                          const std::string& basePath, std::uint32_t maxFileBytes) {
  const std::string extension = munin::kPluginExtension;
  const PluginFolders folders(files, basePath, maxFileBytes);
  std::vector<PluginField> fields;
  for (const std::string& entry : files.FindEntries(PluginSearchPattern(basePath))) {
    if (entry.size() <= extension.size()) continue;
    const std::string plugin = entry.substr(0, entry.size() - extension.size());
    if (IsUnsafeMuninName(plugin)) continue;
    const FolderFile definition = folders.Plugin(plugin);
    if (definition.refusal != FolderFileRefusal::kNone) continue;
    std::vector<PluginCounter> counters = PluginCountersOf(definition.contents);
    const std::string fileName = PluginFileName(basePath, plugin);
    KeepFirstCounters(counters, kMaxPluginCounters, events, fileName);
    KeepScrapeCounters(counters, fields.size(), kMaxScrapeCounters, events, fileName);
    for (PluginCounter& counter : counters) {
      fields.push_back({plugin, std::move(counter.field), std::move(counter.counterPath)});
    }
  }
  return fields;
}

}  // namespace brindvel
