#include "metrics/PluginFields.h"

#include <utility>

#include "munin/MuninFileNames.h"
#include "munin/MuninPlugin.h"
#include "munin/MuninTexts.h"

namespace brindvel {

std::vector<PluginField> ReadPluginFields(Files& files, const std::string& basePath) {
  const std::string extension = munin::kPluginExtension;
  std::vector<PluginField> fields;
  for (const std::string& entry : files.FindEntries(PluginSearchPattern(basePath))) {
    if (entry.size() <= extension.size()) continue;
    const std::string plugin = entry.substr(0, entry.size() - extension.size());
    const std::string fileName = PluginFileName(basePath, plugin);
    if (IsUnsafeMuninName(plugin) || !files.FileExists(fileName)) continue;
    for (PluginCounter& counter : ReadPluginCounters(files, fileName)) {
      fields.push_back({plugin, std::move(counter.field), std::move(counter.counterPath)});
    }
  }
  return fields;
}

}  // namespace brindvel
