/*
 * Builds the reply to the list command from the directory entries, keeping those whose name and
 * file both pass the checks.
 */
#include "munin/PluginList.h"

#include <algorithm>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {

std::string ListPlugins(Files& files, const PluginFolders& folders, EventSource& events,
                        const std::string& basePath) {
  LogClientEvent(events, ClientEvent::kCommandLine, basePath, kSeverityInformation);
  std::string names;
  for (const std::string& entry : files.FindEntries(PluginSearchPattern(basePath))) {
    // The ".ini", whatever those four characters are.
    const std::string name = entry.substr(0, entry.size() - std::min<std::size_t>(4, entry.size()));
    // For "cpu.ini" the name is "cpu". The name is checked first, so the file of an unsafe name is
    // not looked at.
    if (IsUnsafeMuninName(name) ||
        folders.PluginEntry(entry, false).refusal != FolderFileRefusal::kNone) {
      continue;
    }
    names += " " + name;
  }
  // Each name was added with a space before it, so " cpu mem" becomes "cpu mem".
  if (!names.empty()) names.erase(0, 1);
  return names;
}

}  // namespace brindvel
