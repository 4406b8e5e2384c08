#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// The two folders of files that a Munin name asks for, <base>\etc and <base>\plugins, each opened
// once for one request; the files are looked up relative to them, once each. A file is read only
// when it is a regular file that stays inside its folder and holds at most the cap; anything else
// reads as missing, so a link, a FIFO or a device under a plug-in name can neither leak another
// file nor hold the agent.
class PluginFolders {
 public:
  PluginFolders(Files& files, const std::string& basePath, std::uint32_t maxFileBytes);

  // <name>.cfg in etc, and <name>.ini in plugins; an unsafe name is missing without a look-up.
  FolderFile GraphConfig(const std::string& name) const;
  FolderFile Plugin(const std::string& name) const;
  // The entries *.ini of plugins, each with what a read of it would answer.
  std::vector<FolderEntry> PluginEntries() const;

 private:
  FolderFile Read(OpenedFolder* folder, const std::string& fileName) const;

  const std::unique_ptr<OpenedFolder> FEtc;
  const std::unique_ptr<OpenedFolder> FPlugins;
  const std::uint32_t FMaxFileBytes;
};

}  // namespace brindvel
