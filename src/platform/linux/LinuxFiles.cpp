/*
 * Finds the first file that matches a pattern, opens folders and names the running program, all
 * through Linux calls. FindFirstEntry works out which mount holds the pattern's directory and
 * hands SearchFirst to the deadline probes under that mount's name, so a mount that does not
 * answer costs the caller a bounded wait. Failures leave an errno value in a per-thread variable,
 * which LastErrorText turns into text, so it must be asked on the thread that saw the failure.
 */
#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "lib/Wildcard.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxFileTime.h"
#include "platform/linux/LinuxFolderFiles.h"
#include "platform/linux/LinuxMountTable.h"

namespace brindvel {
namespace {

// Success does not reset it, so it means something only right after a failed call.
thread_local int tLastError = 0;

constexpr std::chrono::milliseconds kProbeDeadline{2000};
// Searches whose mount does not answer, each on a thread of its own.
constexpr std::size_t kMostStuckSearches = 16;

void Fail(int error) {
  tLastError = error;
}

// The entry as a search reports it; a dangling link is reported as the link itself.
std::optional<FoundFile> Describe(const std::string& path, const std::string& name) {
  struct stat status {};
  // stat follows links and lstat does not, so the second call succeeds for a link whose target is
  // gone. When both fail, errno is left for SearchFirst to report.
  if (stat(path.c_str(), &status) != 0 && lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FoundFile{name, FileTimeOfUnixTime(status.st_mtim), S_ISDIR(status.st_mode)};
}

// The path made absolute and without "." and ".." by its text alone: looking at the file system
// to resolve links could hang on the very mount that is to be found.
std::string LexicalAbsolute(const std::string& path) {
  std::string joined = path;
  if (joined.empty() || joined.front() != '/') {
    char directory[4096];
    joined = std::string(getcwd(directory, sizeof directory) ? directory : "/") + "/" + joined;
  }
  std::vector<std::string> parts;
  // "/srv/./a//../b/" leaves the parts srv and b, giving "/srv/b"; a ".." at the root is dropped.
  for (std::size_t start = 0; start <= joined.size();) {
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string absolute;
  for (const std::string& part : parts) absolute += "/" + part;
  return absolute.empty() ? "/" : absolute;
}

// The mount point that holds the pattern's directory: the searches of one mount share its probe.
std::string SearchVolume(const std::string& pattern) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0: the directory is empty and becomes
  // the current one.
  const std::string directory = LexicalAbsolute(pattern.substr(0, pattern.rfind('/') + 1));
  const auto mount = MountHolding(ParseMountInfo(ReadOrEmpty("/proc/self/mountinfo")), directory);
  return mount ? mount->mountPoint : "/";
}

}  // namespace

LinuxFiles::LinuxFiles(DeadlineProbes::Warning warning)
    : FProbes("volume", kProbeDeadline, kMostStuckSearches, std::move(warning)) {}

std::optional<FoundFile> LinuxFiles::SearchFirst(const std::string& pattern) {
  const std::size_t slash = pattern.rfind('/');
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  // The slash stays, so that adding an entry name gives a full path: "/var/log/app*.txt" splits
  // into "/var/log/" and "app*.txt". Wildcards count only in the last part.
  const std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  if (name.empty()) {
    Fail(ENOENT);
    return std::nullopt;
  }
  if (!HasWildcards(name)) {
    auto entry = Describe(pattern, name);
    if (!entry) Fail(errno);
    return entry;
  }
  const DirectoryListing listing = OpenDirectory(directory.empty() ? "." : directory);
  if (!listing) {
    Fail(errno);
    return std::nullopt;
  }
  while (const dirent* entry = readdir(listing.get())) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == ".." || !WildcardMatch(name, entryName)) continue;
    // An entry that vanished since it was listed is passed over. The first match is in readdir
    // order, which is not sorted.
    if (auto described = Describe(directory + entryName, entryName)) return described;
  }
  Fail(ENOENT);
  return std::nullopt;
}

std::optional<FoundFile> LinuxFiles::FindFirstEntry(const std::string& pattern) {
  struct Outcome {
    std::optional<FoundFile> found;
    int error = 0;
  };
  // The pattern is captured by value because a search can outlast this call. The error travels in
  // Outcome, since tLastError on the searching thread is not the caller's.
  const std::optional<Outcome> outcome = FProbes.Ask<Outcome>(SearchVolume(pattern), [pattern] {
    std::optional<FoundFile> found = SearchFirst(pattern);
    return Outcome{std::move(found), tLastError};
  });
  if (!outcome) {
    Fail(ETIMEDOUT);
    return std::nullopt;
  }
  if (!outcome->found) Fail(outcome->error);
  return outcome->found;
}

std::unique_ptr<OpenedFolder> LinuxFiles::OpenFolder(const std::string& folder) {
  return LinuxOpenedFolder::Open(folder);
}

std::string LinuxFiles::ExecutablePath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently and adds no terminator, so a full buffer counts as failure.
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
