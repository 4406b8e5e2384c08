/*
 * Reads graph configurations and plug-in definitions from their two folders under the base path,
 * and words the warnings about refused files. GraphConfig and Plugin check the name and add the
 * extension, PluginEntry takes a directory entry as it is, and all three end in Read, which
 * applies the size limit.
 */
#include "munin/PluginFolders.h"

#include "eventlog/ClientEvents.h"
#include "eventlog/LogEvent.h"
#include "munin/MuninFileNames.h"
#include "munin/MuninTexts.h"

namespace brindvel {
namespace {

const char* RefusalReason(FolderFileRefusal refusal) {
  switch (refusal) {
    case FolderFileRefusal::kNotRegular:
      return "not a regular file";
    case FolderFileRefusal::kOutsideFolder:
      return "it leads out of its folder";
    case FolderFileRefusal::kTooLarge:
      return "larger than MaxPluginFileBytes";
    default:
      return "cannot be read";
  }
}

}  // namespace

// Both folders are resolved once here, so every read through this object uses the same resolved
// paths, however many files a list command checks.
PluginFolders::PluginFolders(Files& files, const std::string& basePath, std::uint32_t maxFileBytes)
    : FFiles(files),
      FEtc(files.ResolveFolder(GraphConfigFolder(basePath))),
      FPlugins(files.ResolveFolder(PluginFolder(basePath))),
      FMaxFileBytes(maxFileBytes) {}

FolderFile PluginFolders::GraphConfig(const std::string& name) const {
  // An unsafe name gets a default FolderFile before any path is built from it.
  if (IsUnsafeMuninName(name)) return {};
  return Read(FEtc, name + munin::kGraphConfigExtension, true);
}

FolderFile PluginFolders::Plugin(const std::string& name, bool wantContents) const {
  if (IsUnsafeMuninName(name)) return {};
  return Read(FPlugins, name + munin::kPluginExtension, wantContents);
}

// The entry already has its extension and its name is not checked here; ListPlugins does that
// before it calls.
FolderFile PluginFolders::PluginEntry(const std::string& entry, bool wantContents) const {
  return Read(FPlugins, entry, wantContents);
}

FolderFile PluginFolders::Read(const std::string& folder, const std::string& fileName,
                               bool wantContents) const {
  return FFiles.ReadFileInFolder(folder, fileName, FMaxFileBytes, wantContents);
}

void RefusedFileWarnings::Warn(EventSource& events, const std::string& fileName,
                               FolderFileRefusal refusal) {
  if (refusal == FolderFileRefusal::kNone || refusal == FolderFileRefusal::kMissing) return;
  if (!FLimiter.Due(fileName, WarningLimiter::Clock::now())) return;
  LogClientEvent(
      events, ClientEvent::kRefusedFile,
      "Plug-in file refused (" + CutClientText(fileName) + "): " + RefusalReason(refusal),
      kSeverityWarning);
}

}  // namespace brindvel
