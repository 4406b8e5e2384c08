/*
 * Turns names into file names and reads them through Read, the one place that hands the byte cap
 * to Files. The two folders are resolved at construction, and the Files object is held by
 * reference, so it must outlive this one.
 */
#include "plugins/PluginFolders.h"

#include "plugins/MuninFileNames.h"

namespace brindvel {

PluginFolders::PluginFolders(Files& files, const std::string& basePath, std::uint32_t maxFileBytes)
    : FFiles(files),
      FEtc(files.ResolveFolder(GraphConfigFolder(basePath))),
      FPlugins(files.ResolveFolder(PluginFolder(basePath))),
      FMaxFileBytes(maxFileBytes) {}

FolderFile PluginFolders::GraphConfig(const std::string& name) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FEtc, name + munin::kGraphConfigExtension, true);
}

FolderFile PluginFolders::Plugin(const std::string& name, bool wantContents) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FPlugins, name + munin::kPluginExtension, wantContents);
}

// Neither checks the entry nor adds an extension, so it must come from a search of the folder.
FolderFile PluginFolders::PluginEntry(const std::string& entry, bool wantContents) const {
  return Read(FPlugins, entry, wantContents);
}

FolderFile PluginFolders::Read(const std::string& folder, const std::string& fileName,
                               bool wantContents) const {
  return FFiles.ReadFileInFolder(folder, fileName, FMaxFileBytes, wantContents);
}

}  // namespace brindvel
