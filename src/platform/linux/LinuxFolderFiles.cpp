#include "platform/linux/LinuxFolderFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/Wildcard.h"
#include "platform/linux/LinuxFolderWatch.h"

namespace brindvel {
namespace {

FolderFileRefusal RefusalOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FolderFileRefusal::kMissing;
    case EXDEV:
      return FolderFileRefusal::kOutsideFolder;
    case ENXIO:  // a socket, or a device without its driver
      return FolderFileRefusal::kNotRegular;
    default:
      return FolderFileRefusal::kUnreadable;
  }
}

FolderFileRefusal RefusalOfStatus(const struct stat& status, std::uint64_t maxBytes) {
  if (!S_ISREG(status.st_mode)) return FolderFileRefusal::kNotRegular;
  if (maxBytes != 0 && static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    return FolderFileRefusal::kTooLarge;
  }
  return FolderFileRefusal::kNone;
}

// A file opened beneath its folder, read where the last read ended.
class LinuxOpenedFile final : public OpenedFile {
 public:
  explicit LinuxOpenedFile(UniqueFd fd) : FFd(std::move(fd)) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = read(FFd.Get(), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::nullopt;
    }
  }

 private:
  const UniqueFd FFd;
};

}  // namespace

std::unique_ptr<OpenedFolder> LinuxOpenedFolder::Open(const std::string& folder, LookUp lookUp) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return nullptr;
  return std::unique_ptr<OpenedFolder>(new LinuxOpenedFolder(std::move(fd), folder, lookUp));
}

FolderFileRefusal LinuxOpenedFolder::OpenChecked(const std::string& name, std::uint64_t maxBytes,
                                                 UniqueFd& file) {
  // Non-blocking, so that a FIFO opens at once; no terminal is ever taken as the agent's own.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  file = UniqueFd(FLookUp == LookUp::kKernel ? OpenBeneath(FFolder, name, kFlags)
                                             : OpenBeneathByNames(FFolder, name, kFlags));
  if (!file) return RefusalOfErrno(errno);
  // What was opened is what is checked and read.
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return FolderFileRefusal::kUnreadable;
  return RefusalOfStatus(status, maxBytes);
}

OpenedFolderFile LinuxOpenedFolder::OpenFile(const std::string& name, std::uint64_t maxBytes) {
  UniqueFd fd;
  OpenedFolderFile opened{OpenChecked(name, maxBytes, fd), nullptr};
  if (opened.refusal == FolderFileRefusal::kNone) {
    opened.file = std::make_unique<LinuxOpenedFile>(std::move(fd));
  }
  return opened;
}

std::vector<FolderEntry> LinuxOpenedFolder::Entries(const std::string& pattern,
                                                    std::uint64_t maxBytes) {
  std::vector<FolderEntry> entries;
  // A listing of its own (its own read offset) of the very folder held.
  const int listingFd = openat(FFolder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return entries;
  const DirectoryListing listing(fdopendir(listingFd));
  if (!listing) {
    close(listingFd);
    return entries;
  }
  struct stat folder {};
  if (fstat(FFolder.fd, &folder) != 0) return entries;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
    struct stat status {};
    FolderEntry found{name, FolderFileRefusal::kMissing, false};
    if (fstatat(FFolder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      found.refusal = RefusalOfErrno(errno);
    } else if (S_ISLNK(status.st_mode)) {
      // A link counts for what it leads to, looked up as a read would.
      UniqueFd file;
      found.refusal = OpenChecked(name, maxBytes, file);
      found.alsoElsewhere = true;
    } else {
      found.refusal = RefusalOfStatus(status, maxBytes);
      found.alsoElsewhere = status.st_dev != folder.st_dev;
    }
    entries.push_back(std::move(found));
  }
  return entries;
}

FolderWatchResult LinuxOpenedFolder::Watch() {
  return LinuxFolderWatch::Start(FFolder.fd, FFolder.path);
}

}  // namespace brindvel
