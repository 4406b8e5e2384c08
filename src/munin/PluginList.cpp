/*
 * Turns folder entries into the single line of names that list answers, without its line end.
 */
#include "munin/PluginList.h"

#include <algorithm>

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {

std::string ListPlugins(const std::vector<FolderEntry>& entries, EventSource& events,
                        RefusedFileWarnings& refused, const std::string& basePath) {
  LogClientEvent(events, ClientEvent::kCommandLine, basePath, kSeverityInformation);
  std::string names;
  // "disk.ini" has eight characters and keeps the first four, "disk". Taking the smaller of 4 and
  // the length keeps the unsigned subtraction from wrapping on a shorter name.
  for (const FolderEntry& entry : entries) {
    // The ".ini", whatever those four characters are.
    const std::string name =
        entry.name.substr(0, entry.name.size() - std::min<std::size_t>(4, entry.name.size()));
    if (IsUnsafeMuninName(name) || entry.refusal != FolderFileRefusal::kNone) continue;
    if (!IsAskableMuninName(name)) {
      refused.WarnUnaskableName(events, PluginFileName(basePath, name));
      continue;
    }
    names += " " + name;
  }
  // Cuts the leading space: " cpu df" becomes "cpu df".
  if (!names.empty()) names.erase(0, 1);
  return names;
}

}  // namespace brindvel
