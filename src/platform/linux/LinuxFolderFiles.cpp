#include "platform/linux/LinuxFolderFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/linux/LinuxFileIo.h"

namespace brindvel {
namespace {

FolderFile Refused(FolderFileRefusal refusal) {
  return {refusal, {}};
}

FolderFileRefusal RefusalOfErrno(int error) {
  return error == ENOENT || error == ENOTDIR ? FolderFileRefusal::kMissing
                                             : FolderFileRefusal::kUnreadable;
}

bool TooLarge(std::uint64_t size, std::uint64_t maxBytes) {
  return maxBytes != 0 && size > maxBytes;
}

}  // namespace

std::string ResolveFolderPath(const std::string& folder) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return {};
  return resolved;
}

FolderFile ReadFolderFile(const std::string& resolvedFolder, const std::string& name,
                          std::uint64_t maxBytes, bool wantContents) {
  if (resolvedFolder.empty()) return Refused(FolderFileRefusal::kMissing);
  // Where the name leads once every link is followed; nothing outside the folder is opened.
  char target[PATH_MAX];
  if (realpath((resolvedFolder + "/" + name).c_str(), target) == nullptr) {
    return Refused(RefusalOfErrno(errno));
  }
  const std::string inside = resolvedFolder == "/" ? "/" : resolvedFolder + "/";
  if (std::string_view(target).substr(0, inside.size()) != inside) {
    return Refused(FolderFileRefusal::kOutsideFolder);
  }
  // A FIFO or a device is never opened: opening one may block or have effects of its own.
  struct stat status {};
  if (stat(target, &status) != 0) return Refused(RefusalOfErrno(errno));
  if (!S_ISREG(status.st_mode)) return Refused(FolderFileRefusal::kNotRegular);
  if (TooLarge(static_cast<std::uint64_t>(status.st_size), maxBytes)) {
    return Refused(FolderFileRefusal::kTooLarge);
  }
  if (!wantContents) return {FolderFileRefusal::kNone, {}};

  // The entry may have been swapped since: no link followed, no blocking, and checked again.
  const UniqueFd fd(open(target, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Refused(RefusalOfErrno(errno));
  if (fstat(fd.Get(), &status) != 0) return Refused(FolderFileRefusal::kUnreadable);
  if (!S_ISREG(status.st_mode)) return Refused(FolderFileRefusal::kNotRegular);
  FolderFile file{FolderFileRefusal::kNone, {}};
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Refused(FolderFileRefusal::kUnreadable);
    if (got == 0) return file;
    file.contents.append(buffer, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the cap as well.
    if (TooLarge(file.contents.size(), maxBytes)) return Refused(FolderFileRefusal::kTooLarge);
  }
}

}  // namespace brindvel
