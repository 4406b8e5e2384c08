#include "platform/linux/LinuxFolderWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/linux/LinuxLocalFileSystem.h"

namespace brindvel {
namespace {

// Everything that can change what a listing of the folder answers: names, types, sizes, modes.
// The kernel adds IN_IGNORED, IN_UNMOUNT and IN_Q_OVERFLOW by itself.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;

// What changes a file's size, type or mode, through whichever of its names; the file itself, never
// a link put in its place.
constexpr std::uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DONT_FOLLOW;

// The folders a look-up of the path passes through on its way, the path itself left out.
std::vector<std::string> StepsOf(const std::string& path) {
  std::vector<std::string> steps{!path.empty() && path[0] == '/' ? "/" : "."};
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    steps.push_back(path.substr(0, slash));
  }
  return steps;
}

bool OnLocalFileSystem(const std::string& path) {
  struct statfs status {};
  return statfs(path.c_str(), &status) == 0 &&
         IsLocalFileSystem(static_cast<std::uint32_t>(status.f_type));
}

// The folder and every step to it, as named and as resolved, on file systems inotify follows:
// then a later look-up of the path never waits for another machine either.
bool EveryStepLocal(int folderFd, const std::string& heldPath, const std::string& path) {
  struct statfs status {};
  if (fstatfs(folderFd, &status) != 0 ||
      !IsLocalFileSystem(static_cast<std::uint32_t>(status.f_type))) {
    return false;
  }
  char resolved[PATH_MAX];
  const ssize_t length = readlink(heldPath.c_str(), resolved, sizeof resolved);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof resolved) return false;
  for (const std::string& named : {path, std::string(resolved, static_cast<std::size_t>(length))}) {
    for (const std::string& step : StepsOf(named)) {
      if (!OnLocalFileSystem(step)) return false;
    }
  }
  return true;
}

}  // namespace

FolderWatchResult LinuxFolderWatch::Start(int folderFd, const std::string& path) {
  struct stat folder {};
  if (fstat(folderFd, &folder) != 0) return {};
  // The watch is set through the descriptor, on the folder held, whatever its path leads to now.
  const std::string held = "/proc/self/fd/" + std::to_string(folderFd);
  if (!EveryStepLocal(folderFd, held, path)) return {};
  UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return {nullptr, "inotify_init1: " + SystemErrorText(errno)};
  if (inotify_add_watch(inotify.Get(), held.c_str(), kWatchMask) < 0) {
    return {nullptr, "inotify_add_watch: " + SystemErrorText(errno)};
  }
  UniqueFd copy(fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return {nullptr, "fcntl: " + SystemErrorText(errno)};
  return {std::unique_ptr<FolderWatch>(new LinuxFolderWatch(std::move(inotify), std::move(copy),
                                                            path, folder.st_dev, folder.st_ino)),
          {}};
}

std::string LinuxFolderWatch::WatchFiles(const std::vector<std::string>& names) {
  const std::string folder = "/proc/self/fd/" + std::to_string(FFolder.Get()) + "/";
  for (const std::string& name : names) {
    // A name changed meanwhile is a change the folder's own watch has seen.
    if (inotify_add_watch(FInotify.Get(), (folder + name).c_str(), kFileMask) < 0 &&
        errno != ENOENT) {
      return "inotify_add_watch: " + SystemErrorText(errno);
    }
  }
  return {};
}

bool LinuxFolderWatch::Changed() {
  if (FChanged) return true;
  // Any event is news of a change, an overflow and the end of the watch included; a read that
  // fails otherwise than on an empty queue counts as one too.
  alignas(inotify_event) char events[4096];
  if (read(FInotify.Get(), events, sizeof events) != -1 || errno != EAGAIN) {
    FChanged = true;
    return true;
  }
  struct stat now {};
  FChanged = stat(FPath.c_str(), &now) != 0 || now.st_dev != FDevice || now.st_ino != FInode;
  return FChanged;
}

}  // namespace brindvel
