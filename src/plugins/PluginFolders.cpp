#include "plugins/PluginFolders.h"

#include "plugins/AgentText.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {

PluginFolders::PluginFolders(Platform& platform, const std::string& basePath,
                             std::uint32_t maxFileBytes)
    : FSystem(platform.systemInfo),
      FEtc(platform.files.OpenFolder(GraphConfigFolder(basePath))),
      FPlugins(platform.files.OpenFolder(PluginFolder(basePath))),
      FMaxFileBytes(maxFileBytes) {}

PluginFile PluginFolders::GraphConfig(const std::string& name) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FEtc.get(), name + munin::kGraphConfigExtension);
}

PluginFile PluginFolders::Plugin(const std::string& name) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FPlugins.get(), name + munin::kPluginExtension);
}

std::vector<FolderEntry> PluginFolders::PluginEntries() const {
  if (!FPlugins) return {};
  return FPlugins->Entries(munin::kPluginPattern, FMaxFileBytes);
}

PluginFile PluginFolders::Read(OpenedFolder* folder, const std::string& fileName) const {
  if (folder == nullptr) return {};
  FolderFile file = folder->ReadFile(fileName, FMaxFileBytes);
  PluginFile read{file.refusal, {}, false};
  if (file.refusal == FolderFileRefusal::kNone) {
    read.contents = AgentTextOfFile(file.contents, FSystem, read.lostCharacters);
  }
  return read;
}

}  // namespace brindvel
