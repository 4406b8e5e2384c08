#pragma once

#include <string>

namespace brindvel {

// Names of the files under the Munin base directory (the Path setting, exactly as stored).

// <base>\etc\<name>.cfg
std::string GraphConfigFileName(const std::string& basePath, const std::string& name);
// <base>\plugins\<name>.ini
std::string PluginFileName(const std::string& basePath, const std::string& name);
// <base>\plugins\*.ini
std::string PluginSearchPattern(const std::string& basePath);

// A name that could leave its folder (a separator of either kind, a drive colon or ".."), that
// holds a control byte (a zero byte would end it early), or that names a Windows device where
// file names are Windows names, and is therefore never looked up.
bool IsScreenedName(const std::string& name);

}  // namespace brindvel
