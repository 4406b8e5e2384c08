#pragma once

#include <string>

#include "munin/RefusedFileWarnings.h"
#include "platform/Platform.h"
#include "plugins/PluginFolders.h"

namespace brindvel {

// The plug-in names under <base>\plugins, in the file system's order, separated by single
// spaces; empty when there are none. Only the names that "fetch" would serve are listed:
// directories, FIFOs, links out of the folder, files over the cap and unsafe names are left out,
// and so is a name with a blank (a command ends the name there), with a warning. Writes the base
// path as an information event.
std::string ListPlugins(const PluginFolders& folders, EventSource& events,
                        RefusedFileWarnings& refused, const std::string& basePath);

}  // namespace brindvel
