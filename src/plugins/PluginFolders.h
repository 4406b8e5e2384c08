#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace brindvel {

// The two folders of files that a Munin name asks for, <base>\etc and <base>\plugins, resolved once
// for one request. A file is read only when it is a regular file that stays inside its folder and
// holds at most the cap; anything else reads as missing, so a link, a FIFO or a device under a
// plug-in name can neither leak another file nor hold the agent.
class PluginFolders {
 public:
  PluginFolders(Files& files, const std::string& basePath, std::uint32_t maxFileBytes);

  // <name>.cfg in etc, and <name>.ini in plugins; an unsafe name is missing without a look-up.
  FolderFile GraphConfig(const std::string& name) const;
  FolderFile Plugin(const std::string& name, bool wantContents = true) const;
  // An entry of the plugins folder as a search found it (its own name, extension included).
  FolderFile PluginEntry(const std::string& entry, bool wantContents) const;

 private:
  FolderFile Read(const std::string& folder, const std::string& fileName, bool wantContents) const;

  Files& FFiles;
  const std::string FEtc;
  const std::string FPlugins;
  const std::uint32_t FMaxFileBytes;
};

}  // namespace brindvel
