#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "lib/Wildcard.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxFileTime.h"
#include "platform/linux/LinuxFolderFiles.h"

namespace brindvel {
namespace {

thread_local int tLastError = 0;

void Fail(int error) {
  tLastError = error;
}

// The entry as a search reports it; a dangling link is reported as the link itself.
std::optional<FoundFile> Describe(const std::string& path, const std::string& name) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 && lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FoundFile{name, FileTimeOfUnixTime(status.st_mtim), S_ISDIR(status.st_mode)};
}

}  // namespace

std::vector<FoundFile> LinuxFiles::Search(const std::string& pattern, bool firstOnly) {
  const std::size_t slash = pattern.rfind('/');
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  const std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::vector<FoundFile> found;
  if (name.empty()) {
    Fail(ENOENT);
    return found;
  }
  if (!HasWildcards(name)) {
    if (auto entry = Describe(pattern, name)) {
      found.push_back(std::move(*entry));
    } else {
      Fail(errno);
    }
    return found;
  }
  const DirectoryListing listing = OpenDirectory(directory.empty() ? "." : directory);
  if (!listing) {
    Fail(errno);
    return found;
  }
  while (const dirent* entry = readdir(listing.get())) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || !WildcardMatch(name, entryName)) continue;
    if (auto described = Describe(directory + entryName, entryName)) {
      found.push_back(std::move(*described));
      if (firstOnly) break;
    }
  }
  if (found.empty()) Fail(ENOENT);
  return found;
}

std::optional<FoundFile> LinuxFiles::FindFirstEntry(const std::string& pattern) {
  auto found = Search(pattern, true);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<std::string> LinuxFiles::FindEntries(const std::string& pattern) {
  std::vector<std::string> names;
  for (FoundFile& entry : Search(pattern, false)) names.push_back(std::move(entry.name));
  return names;
}

bool LinuxFiles::FileExists(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    Fail(errno);
    return false;
  }
  return !S_ISDIR(status.st_mode);
}

std::string LinuxFiles::ReadWholeFile(const std::string& path) {
  std::string contents;
  if (!ReadAll(path, contents)) {
    const int error = errno;
    Fail(error);
    throw std::runtime_error(SystemErrorText(error));
  }
  return contents;
}

std::unique_ptr<OpenedFolder> LinuxFiles::OpenFolder(const std::string& folder) {
  return LinuxOpenedFolder::Open(folder);
}

std::string LinuxFiles::ExecutablePath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
    Fail(errno);
    return {};
  }
  return std::string(path, static_cast<std::size_t>(length));
}

std::string LinuxFiles::LastErrorText() {
  return SystemErrorText(tLastError);
}

}  // namespace brindvel
