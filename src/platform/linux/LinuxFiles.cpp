#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/linux/LinuxFileTime.h"
#include "platform/linux/LinuxWildcard.h"

namespace brindvel {
namespace {

thread_local int tLastError = 0;

void Fail(int error) {
  tLastError = error;
}

std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// The entry as a search reports it; a dangling link is reported as the link itself.
std::optional<FoundFile> Describe(const std::string& path, const std::string& name) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 && lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FoundFile{name, FileTimeOfUnixTime(status.st_mtim), S_ISDIR(status.st_mode)};
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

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
  std::unique_ptr<DIR, DirectoryCloser> listing(
      opendir(directory.empty() ? "." : directory.c_str()));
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
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    throw std::runtime_error(ErrorText(errno));
  }
  std::string contents;
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      Fail(error);
      throw std::runtime_error(ErrorText(error));
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return contents;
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
  return ErrorText(tLastError);
}

}  // namespace brindvel
