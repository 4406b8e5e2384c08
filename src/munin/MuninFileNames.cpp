/*
 * Joins base directory, folder, name and extension into paths as they stand, without checking the
 * name, so callers screen it first. The search pattern and the plug-in file name share one prefix,
 * so both refer to the same folder.
 */
#include "munin/MuninFileNames.h"

#include "lib/PathNames.h"
#include "munin/MuninTexts.h"

namespace brindvel {
namespace {

// Without the substitute for an empty base the result would begin with a separator and point at
// the root of the file system.
std::string FolderPrefix(const std::string& basePath, const char* folder) {
  const std::string base = basePath.empty() ? std::string(kEmptyBaseDirectory) : basePath;
  return base + kPathSeparator + folder + kPathSeparator;
}

}  // namespace

std::string GraphConfigFileName(const std::string& basePath, const std::string& name) {
  return FolderPrefix(basePath, munin::kEtcFolder) + name + munin::kGraphConfigExtension;
}

std::string PluginFileName(const std::string& basePath, const std::string& name) {
  return FolderPrefix(basePath, munin::kPluginsFolder) + name + munin::kPluginExtension;
}

std::string PluginSearchPattern(const std::string& basePath) {
  return FolderPrefix(basePath, munin::kPluginsFolder) + munin::kPluginPattern;
}

bool IsScreenedName(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos || name.find("..") != std::string::npos;
}

}  // namespace brindvel
