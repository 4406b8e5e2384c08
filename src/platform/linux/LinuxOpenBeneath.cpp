#include "platform/linux/LinuxOpenBeneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel {
namespace {

// As many links as the kernel follows in one look-up.
constexpr int kMaxLinks = 40;
// A look-up that keeps meeting renames or mounts in its way gives up after this many tries.
constexpr int kMaxRaceRetries = 8;

std::atomic<bool> gOpenat2Missing{false};

// The names of a path, without empty ones and ".".
std::vector<std::string> NamesOf(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// The number of leading names of target that name the folder, 0 when they do not.
std::size_t FolderPrefixLength(const std::vector<std::string>& target, std::string_view folder) {
  if (!folder.starts_with('/')) return 0;
  const std::vector<std::string> names = NamesOf(folder);
  if (names.size() >= target.size()) return 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != target[i]) return 0;
  }
  return names.size();
}

// The folder's real path as the kernel knows its descriptor; empty when it does not tell.
std::string RealPathOf(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

// The text of the link `name` in `directory`; false with errno set when it is none.
bool ReadLink(int directory, const std::string& name, std::string& target) {
  char buffer[4096];
  const ssize_t length = readlinkat(directory, name.c_str(), buffer, sizeof buffer);
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int Openat2Beneath(int folder, const std::string& path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
}

// One walk of the names; EAGAIN when a link turned into something else under it.
class BeneathWalk {
 public:
  BeneathWalk(const BeneathFolder& folder, const std::string& path, int flags)
      : FFolder(folder), FFlags(flags) {
    for (std::string& name : NamesOf(path)) FNames.push_back(std::move(name));
  }

  int Run() {
    if (FNames.empty()) return Fail(ENOENT);
    while (!FNames.empty()) {
      const std::string name = std::move(FNames.front());
      FNames.pop_front();
      if (name == "..") {
        if (FEntered.empty()) return Fail(EXDEV);
        FEntered.pop_back();
        continue;
      }
      const int step = FNames.empty() ? OpenLast(name) : Enter(name);
      if (step != 0) return step;
    }
    // The path ended in ".." or in a link to a folder: nothing to open but a folder.
    return openat(At(), ".", FFlags | O_CLOEXEC);
  }

 private:
  int At() const { return FEntered.empty() ? FFolder.fd : FEntered.back().Get(); }

  // The descriptor of the file (> 0), -1 on failure, or 0 when its link is to be walked on.
  int OpenLast(const std::string& name) {
    const int fd = openat(At(), name.c_str(), FFlags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ELOOP) return fd;
    std::string target;
    if (!ReadLink(At(), name, target)) return Fail(errno == EINVAL ? EAGAIN : errno);
    if (const int error = Follow(target)) return Fail(error);
    return FNames.empty() ? Fail(ENOENT) : 0;
  }

  // 0 when the folder was entered or its link is to be walked on, -1 on failure.
  int Enter(const std::string& name) {
    UniqueFd step(openat(At(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!step) return -1;
    struct stat status {};
    if (fstat(step.Get(), &status) != 0) return -1;
    if (S_ISDIR(status.st_mode)) {
      FEntered.push_back(std::move(step));
      return 0;
    }
    if (!S_ISLNK(status.st_mode)) return Fail(ENOTDIR);
    std::string target;
    if (!ReadLink(step.Get(), "", target)) return -1;
    if (const int error = Follow(target)) return Fail(error);
    return 0;
  }

  // Puts the link's names in front of the rest; an errno when it may not be followed.
  int Follow(const std::string& target) {
    if (++FLinks > kMaxLinks) return ELOOP;
    std::vector<std::string> names = NamesOf(target);
    if (target.starts_with('/')) {
      // Only into the folder itself, named by either of its paths; the rest from its top.
      std::size_t prefix = FolderPrefixLength(names, FFolder.path);
      if (prefix == 0) prefix = FolderPrefixLength(names, RealPathOf(FFolder.fd));
      if (prefix == 0) return EXDEV;
      names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(prefix));
      FEntered.clear();
    }
    FNames.insert(FNames.begin(), names.begin(), names.end());
    return 0;
  }

  const BeneathFolder& FFolder;
  const int FFlags;
  std::deque<std::string> FNames;
  // The folders entered, each held open so that ".." goes back to the very folder it came from.
  std::vector<UniqueFd> FEntered;
  int FLinks = 0;
};

}  // namespace

int OpenBeneathByNames(const BeneathFolder& folder, const std::string& path, int flags) {
  for (int attempt = 0;; ++attempt) {
    const int fd = BeneathWalk(folder, path, flags).Run();
    if (fd >= 0 || errno != EAGAIN || attempt == kMaxRaceRetries) return fd;
  }
}

int OpenBeneath(const BeneathFolder& folder, const std::string& path, int flags) {
  if (!gOpenat2Missing.load(std::memory_order_relaxed)) {
    for (int attempt = 0;; ++attempt) {
      const int fd = Openat2Beneath(folder.fd, path, flags);
      if (fd >= 0) return fd;
      // A rename or mount raced the look-up: the kernel asks for another try.
      if (errno == EAGAIN && attempt < kMaxRaceRetries) continue;
      // An absolute link, which may name the folder itself: only the walk can tell.
      if (errno == EXDEV) break;
      // ENOSYS: an older kernel; EPERM: a sandbox that filters the call.
      if (errno != ENOSYS && errno != EPERM) return -1;
      gOpenat2Missing.store(true, std::memory_order_relaxed);
      break;
    }
  }
  return OpenBeneathByNames(folder, path, flags);
}

}  // namespace brindvel
