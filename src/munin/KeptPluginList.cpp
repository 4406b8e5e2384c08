#include "munin/KeptPluginList.h"

#include <algorithm>

#include "eventlog/LogEvent.h"
#include "plugins/MuninFileNames.h"

namespace brindvel {

namespace {

bool Keepable(const std::vector<FolderEntry>& entries) {
  return entries.size() <= KeptPluginList::kMaxKeptEntries &&
         std::none_of(entries.begin(), entries.end(),
                      [](const FolderEntry& entry) { return entry.alsoElsewhere; });
}

}  // namespace

KeptPluginList::Entries KeptPluginList::Kept(const std::string& basePath,
                                             std::uint32_t maxFileBytes) {
  std::unique_ptr<FolderWatch> gone;
  const std::lock_guard<std::mutex> lock(FLock);
  if (!FWatch) return nullptr;
  if (basePath == FBasePath && maxFileBytes == FMaxFileBytes && !FWatch->Changed()) {
    return FEntries;
  }
  // Closed once the lock is let go.
  gone = std::move(FWatch);
  FEntries.reset();
  return nullptr;
}

std::vector<FolderEntry> KeptPluginList::Read(const PluginFolders& folders, EventSource& events,
                                              const std::string& basePath,
                                              std::uint32_t maxFileBytes) {
  // One worker at a time sets a watch, so that lists that run together hold one descriptor.
  struct Turn {
    std::atomic<bool>& taken;
    const bool mine = !taken.exchange(true);
    ~Turn() {
      if (mine) taken = false;
    }
  } turn{FWatchBeingSet};
  if (!turn.mine) return folders.PluginEntries();
  FolderWatchResult watch = folders.WatchPlugins();
  std::vector<FolderEntry> entries = folders.PluginEntries();
  if (watch.watch && Keepable(entries)) {
    // The files' own watches see what is done through their other names; the listing kept is the
    // one made after them, and only when nothing has changed since the folder's watch was set.
    std::vector<std::string> files;
    for (const FolderEntry& entry : entries) {
      if (entry.refusal == FolderFileRefusal::kNone ||
          entry.refusal == FolderFileRefusal::kTooLarge) {
        files.push_back(entry.name);
      }
    }
    watch.refusal = watch.watch->WatchFiles(files);
    if (watch.refusal.empty()) entries = folders.PluginEntries();
  }
  if (!watch.refusal.empty() && !FWarned.exchange(true)) {
    TryLogEvent(events,
                "Brindvel Warning: the plug-in folder " + PluginFolder(basePath) +
                    " cannot be watched for changes (" + watch.refusal +
                    "): every list reads it again",
                kSeverityWarning);
  }
  if (!watch.watch || !watch.refusal.empty() || !Keepable(entries) || watch.watch->Changed()) {
    return entries;
  }
  auto kept = std::make_shared<const std::vector<FolderEntry>>(entries);
  const std::lock_guard<std::mutex> lock(FLock);
  std::swap(FWatch, watch.watch);
  FEntries = std::move(kept);
  FBasePath = basePath;
  FMaxFileBytes = maxFileBytes;
  return entries;
}

void KeptPluginList::Drop() {
  std::unique_ptr<FolderWatch> gone;
  const std::lock_guard<std::mutex> lock(FLock);
  gone = std::move(FWatch);
  FEntries.reset();
}

}  // namespace brindvel
