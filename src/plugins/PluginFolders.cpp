#include "plugins/PluginFolders.h"

#include "plugins/MuninFileNames.h"

namespace brindvel {

PluginFolders::PluginFolders(Files& files, const std::string& basePath, std::uint32_t maxFileBytes)
    : FEtc(files.OpenFolder(GraphConfigFolder(basePath))),
      FPlugins(files.OpenFolder(PluginFolder(basePath))),
      FMaxFileBytes(maxFileBytes) {}

FolderFile PluginFolders::GraphConfig(const std::string& name) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FEtc.get(), name + munin::kGraphConfigExtension);
}

FolderFile PluginFolders::Plugin(const std::string& name) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FPlugins.get(), name + munin::kPluginExtension);
}

std::vector<FolderEntry> PluginFolders::PluginEntries() const {
  if (!FPlugins) return {};
  return FPlugins->Entries(munin::kPluginPattern, FMaxFileBytes);
}

FolderFile PluginFolders::Read(OpenedFolder* folder, const std::string& fileName) const {
  if (folder == nullptr) return {};
  return folder->ReadFile(fileName, FMaxFileBytes);
}

}  // namespace brindvel
