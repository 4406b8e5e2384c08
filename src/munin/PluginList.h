#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// The plug-in names under <base>\plugins, in the file system's order, separated by single
// spaces; empty when there are none. Every entry named *.ini counts, directories too. Writes the
// base path as an information event.
std::string ListPlugins(Files& files, EventSource& events, const std::string& basePath);

}  // namespace brindvel
