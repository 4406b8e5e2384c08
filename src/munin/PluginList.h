#pragma once

#include <string>
#include <vector>

#include "munin/RefusedFileWarnings.h"
#include "platform/Platform.h"

namespace brindvel {

// The plug-in names of the entries of <base>\plugins, in the file system's order, separated by
// single spaces; empty when there are none. Only the names that "fetch" would serve are listed:
// directories, FIFOs, links out of the folder, files over the cap and unsafe names are left out,
// and so is a name with a blank (a command ends the name there), with a warning. Writes the base
// path as an information event.
std::string ListPlugins(const std::vector<FolderEntry>& entries, EventSource& events,
                        RefusedFileWarnings& refused, const std::string& basePath);

}  // namespace brindvel
