#include "plugins/PluginFolders.h"

#include "plugins/AgentText.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {

PluginFolders::PluginFolders(Platform& platform, const std::string& basePath,
                             std::uint32_t maxFileBytes)
    : FFiles(platform.files),
      FSystem(platform.systemInfo),
      FEtc{GraphConfigFolder(basePath), false, nullptr},
      FPlugins{PluginFolder(basePath), false, nullptr},
      FMaxFileBytes(maxFileBytes) {}

PluginFile PluginFolders::Plugin(const std::string& name) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FPlugins, name + munin::kPluginExtension);
}

OpenedFolderFile PluginFolders::GraphConfig(const std::string& name) const {
  OpenedFolder* folder = IsUnsafeMuninName(name) ? nullptr : Opened(FEtc);
  if (folder == nullptr) return {};
  return folder->OpenFile(name + munin::kGraphConfigExtension, FMaxFileBytes);
}

std::vector<FolderEntry> PluginFolders::PluginEntries() const {
  OpenedFolder* plugins = Opened(FPlugins);
  if (plugins == nullptr) return {};
  return plugins->Entries(munin::kPluginPattern, FMaxFileBytes);
}

FolderWatchResult PluginFolders::WatchPlugins() const {
  OpenedFolder* plugins = Opened(FPlugins);
  if (plugins == nullptr) return {};
  return plugins->Watch();
}

OpenedFolder* PluginFolders::Opened(LazyFolder& folder) const {
  if (!folder.tried) folder.opened = FFiles.OpenFolder(folder.path);
  folder.tried = true;
  return folder.opened.get();
}

PluginFile PluginFolders::Read(LazyFolder& lazy, const std::string& fileName) const {
  OpenedFolder* folder = Opened(lazy);
  if (folder == nullptr) return {};
  FolderFile file = folder->ReadFile(fileName, FMaxFileBytes);
  PluginFile read{file.refusal, {}, false};
  if (file.refusal == FolderFileRefusal::kNone) {
    read.contents = AgentTextOfFile(file.contents, FSystem, read.lostCharacters);
  }
  return read;
}

}  // namespace brindvel
