#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "plugins/PluginFolders.h"

namespace brindvel {

// The entries of the plug-in folder as a listing found them, kept while a watch of the folder set
// before that listing has seen no change, so that "list" is answered without reading the folder
// again. A listing is not kept where no watch can be set (another machine's file system, Windows,
// a limit on watches), nor when one of its entries is reached through another folder (a link, a
// mount), nor past kMaxKeptEntries entries (each file is watched too). At most two watches are
// held: the kept one, and the one a worker sets. Any thread.
class KeptPluginList {
 public:
  using Entries = std::shared_ptr<const std::vector<FolderEntry>>;

  static constexpr std::size_t kMaxKeptEntries = 1000;

  // The kept entries of the folder of these settings, when nothing has changed since they were
  // read; null otherwise, and what was kept is dropped. Never waits for another machine: only
  // a folder on this machine's file systems is kept.
  Entries Kept(const std::string& basePath, std::uint32_t maxFileBytes);
  // Lists the plug-in folder, with a watch of it set first and of its files next; keeps a listing
  // made after both when the watch has seen no change by the end. A watch the system refuses is
  // reported once (a warning).
  std::vector<FolderEntry> Read(const PluginFolders& folders, EventSource& events,
                                const std::string& basePath, std::uint32_t maxFileBytes);
  // Drops the listing and its watch: the settings were read again.
  void Drop();

 private:
  std::mutex FLock;
  std::unique_ptr<FolderWatch> FWatch;
  Entries FEntries;
  std::string FBasePath;
  std::uint32_t FMaxFileBytes = 0;
  std::atomic<bool> FWarned{false};
  std::atomic<bool> FWatchBeingSet{false};
};

}  // namespace brindvel
