#include "metrics/PluginFields.h"

#include <stdexcept>

#include "lib/IniFile.h"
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
    IniFile definition;
    try {
      definition = IniFile::Parse(files.ReadWholeFile(fileName));
    } catch (const std::runtime_error&) {
      continue;
    }
    for (const std::string& key : KeyNamesThroughBuffer(definition.Keys(munin::kPerfDataSection))) {
      fields.push_back({plugin, key, definition.ReadString(munin::kPerfDataSection, key, "")});
    }
  }
  return fields;
}

}  // namespace brindvel
