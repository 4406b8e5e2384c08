/*
 * Turns the plug-in folder into one flat list of fields for a scrape. Each entry passes the name
 * checks, is read and parsed, and is cut to the two limits before its counters are added.
 */
#include "metrics/PluginFields.h"

#include <utility>

#include "plugins/MuninFileNames.h"
#include "plugins/PluginDefinition.h"
#include "plugins/PluginFolders.h"

namespace brindvel {

std::vector<PluginField> ReadPluginFields(Platform& platform, const std::string& basePath,
                                          std::uint32_t maxFileBytes) {
  EventSource& events = platform.eventSource;
  const std::string extension = munin::kPluginExtension;
  const PluginFolders folders(platform, basePath, maxFileBytes);
  std::vector<PluginField> fields;
  for (const FolderEntry& entry : folders.PluginEntries()) {
    // A name no longer than the extension, such as ".ini" itself, would leave an empty plug-in
    // name.
    if (entry.name.size() <= extension.size() || entry.refusal != FolderFileRefusal::kNone)
      continue;
    const std::string plugin = entry.name.substr(0, entry.name.size() - extension.size());
    if (IsUnsafeMuninName(plugin)) continue;
    const PluginFile definition = folders.Plugin(plugin);
    // The file is read after the listing was made, so it can be refused here although its entry
    // was not.
    if (definition.refusal != FolderFileRefusal::kNone) continue;
    std::vector<PluginCounter> counters = PluginCountersOf(definition.contents);
    const std::string fileName = PluginFileName(basePath, plugin);
    KeepFirstCounters(counters, kMaxPluginCounters, events, fileName);
    // fields.size() carries the total across plug-ins: with 4090 gathered, 6 more fit.
    KeepScrapeCounters(counters, fields.size(), kMaxScrapeCounters, events, fileName);
    for (PluginCounter& counter : counters) {
      fields.push_back({plugin, std::move(counter.field), std::move(counter.counterPath)});
    }
  }
  return fields;
}

}  // namespace brindvel
