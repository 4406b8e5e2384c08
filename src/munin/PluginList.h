#pragma once

#include <string>

#include "platform/Platform.h"
#include "plugins/PluginFolders.h"

namespace brindvel {

// The plug-in names under <base>\plugins, in the file system's order, separated by single
// spaces; empty when there are none. Every entry named *.ini counts that "fetch" would read:
// directories, FIFOs, links out of the folder, files over the cap and unsafe names are left out.
// Writes the base path as an information event.
std::string ListPlugins(Files& files, const PluginFolders& folders, EventSource& events,
                        const std::string& basePath);

}  // namespace brindvel
