#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace brindvel {

// A file of a plug-in folder as the agent reads it.
struct PluginFile {
  FolderFileRefusal refusal = FolderFileRefusal::kMissing;
  std::string contents;         // the agent's 8-bit text, only when read
  bool lostCharacters = false;  // a character of a Unicode file had no place in it
};

// The two folders of files that a Munin name asks for, <base>\etc and <base>\plugins, each opened
// at most once for one request, when it is first needed; the files are looked up relative to them,
// once each. A file is read only when it is a regular file that stays inside its folder and holds
// at most the cap; anything else reads as missing, so a link, a FIFO or a device under a plug-in
// name can neither leak another file nor hold the agent.
class PluginFolders {
 public:
  PluginFolders(Platform& platform, const std::string& basePath, std::uint32_t maxFileBytes);

  // <name>.ini in plugins, read; <name>.cfg in etc, opened to be read in pieces (its text made
  // with AgentTextDecoder). An unsafe name is missing without a look-up.
  PluginFile Plugin(const std::string& name) const;
  OpenedFolderFile GraphConfig(const std::string& name) const;
  // The cap on a file's bytes; 0: none.
  std::uint32_t MaxFileBytes() const { return FMaxFileBytes; }
  // The entries *.ini of plugins, each with what a read of it would answer.
  std::vector<FolderEntry> PluginEntries() const;
  // A watch of the plugins folder that PluginEntries lists; none where it cannot be opened.
  FolderWatchResult WatchPlugins() const;

 private:
  // A folder opened when first asked for; null when it cannot be opened.
  struct LazyFolder {
    std::string path;
    bool tried = false;
    std::unique_ptr<OpenedFolder> opened;
  };

  OpenedFolder* Opened(LazyFolder& folder) const;
  PluginFile Read(LazyFolder& folder, const std::string& fileName) const;

  Files& FFiles;
  SystemInfo& FSystem;
  // Opened on behalf of the const reads of one request, on its one thread.
  mutable LazyFolder FEtc;
  mutable LazyFolder FPlugins;
  const std::uint32_t FMaxFileBytes;
};

}  // namespace brindvel
