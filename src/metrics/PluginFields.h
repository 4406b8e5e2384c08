#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// One field of a Munin plug-in: a key of section PerfData of <base>\plugins\<plugin>.ini and the
// counter path it names.
struct PluginField {
  std::string plugin;
  std::string field;
  std::string counterPath;
};

// Every field of every plug-in definition file, plug-ins in the file system's order and fields in
// file order, as "fetch" would read them. Names that the Munin commands never look up and files
// that cannot be read are skipped; no event is written.
std::vector<PluginField> ReadPluginFields(Files& files, const std::string& basePath);

}  // namespace brindvel
