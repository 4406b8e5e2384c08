#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/LinuxFileIo.h"

namespace brindvel {

// A watch of a folder held by its descriptor: an inotify descriptor of its own with one watch on
// that very folder and one on each file asked for, read without blocking, and the folder's
// identity, so that a path that comes to lead to another folder (a parent renamed, a link
// changed) counts as a change too.
class LinuxFolderWatch final : public FolderWatch {
 public:
  // No watch when the folder or a step of its path lies on a file system that inotify cannot
  // follow (IsLocalFileSystem), or when the system refuses one (its reason then).
  static FolderWatchResult Start(int folderFd, const std::string& path);

  bool Changed() override;
  std::string WatchFiles(const std::vector<std::string>& names) override;

 private:
  LinuxFolderWatch(UniqueFd inotify, UniqueFd folder, std::string path, dev_t device, ino_t inode)
      : FInotify(std::move(inotify)),
        FFolder(std::move(folder)),
        FPath(std::move(path)),
        FDevice(device),
        FInode(inode) {}

  UniqueFd FInotify;
  // A descriptor of the folder watched, through which its files are watched.
  UniqueFd FFolder;
  const std::string FPath;
  const dev_t FDevice;
  const ino_t FInode;
  bool FChanged = false;
};

}  // namespace brindvel
