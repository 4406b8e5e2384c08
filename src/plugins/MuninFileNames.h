#pragma once

#include <string>

namespace brindvel {

namespace munin {
// The parts of the names of the files under the base directory.
inline constexpr const char* kEtcFolder = "etc";
inline constexpr const char* kPluginsFolder = "plugins";
inline constexpr const char* kGraphConfigExtension = ".cfg";
inline constexpr const char* kPluginExtension = ".ini";
inline constexpr const char* kPluginPattern = "*.ini";
// The section of a plug-in definition file that names its counters.
inline constexpr const char* kPerfDataSection = "PerfData";
}  // namespace munin

// Names of the files under the Munin base directory (the Path setting, exactly as stored).

// <base>\etc and <base>\plugins
std::string GraphConfigFolder(const std::string& basePath);
std::string PluginFolder(const std::string& basePath);
// <base>\etc\<name>.cfg
std::string GraphConfigFileName(const std::string& basePath, const std::string& name);
// <base>\plugins\<name>.ini
std::string PluginFileName(const std::string& basePath, const std::string& name);

// Whether a plug-in or graph name is unsafe to look up as a file: it could leave its folder (a
// separator of either kind, a drive colon or ".."), holds a control byte (a zero byte would end it
// early), or names a Windows device where file names are Windows names. Such a name counts as a
// missing file.
bool IsUnsafeMuninName(const std::string& name);

// Whether a Munin command can ask for the name at all: a blank ends the name in a command line.
bool IsAskableMuninName(const std::string& name);

}  // namespace brindvel
