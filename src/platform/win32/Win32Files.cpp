#include "platform/win32/Win32Files.h"

#include "platform/win32/Win32ErrorText.h"
#include "platform/win32/Win32FolderFiles.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

constexpr std::chrono::milliseconds kProbeDeadline{2000};
// Searches whose volume does not answer, each on a thread of its own.
constexpr std::size_t kMostStuckSearches = 16;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The first `count` components of a path that begins with two separators, upper-cased.
std::string LeadingComponents(const std::string& path, std::size_t count) {
  std::size_t end = 2;
  for (std::size_t found = 0; end < path.size(); ++end) {
    if (IsSeparator(path[end]) && ++found == count) break;
  }
  std::string volume = path.substr(0, end);
  CharUpperBuffA(volume.data(), static_cast<DWORD>(volume.size()));
  return volume;
}

// The volume a search reaches: "C:", "\\SERVER\SHARE", a device such as "\\.\PIPE"; the
// current directory's for a relative path. Found from the text alone: looking at the volume
// could hang on the very share that is to be found.
std::string SearchVolume(const std::string& pattern, bool relativeToCurrent = true) {
  if (pattern.size() >= 2 && IsSeparator(pattern[0]) && IsSeparator(pattern[1])) {
    // \\?\C:\..., \\?\UNC\server\share\..., \\.\device\...
    if (pattern.size() >= 4 && (pattern[2] == '?' || pattern[2] == '.') &&
        IsSeparator(pattern[3])) {
      const std::string rest = pattern.substr(4);
      if (rest.size() >= 2 && rest[1] == ':') return SearchVolume(rest, false);
      if (rest.size() >= 4 && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, rest.c_str(), 4,
                                             "UNC\\", 4) == CSTR_EQUAL) {
        return SearchVolume("\\\\" + rest.substr(4), false);
      }
      return LeadingComponents(pattern, 2);
    }
    return LeadingComponents(pattern, 2);
  }
  if (pattern.size() >= 2 && pattern[1] == ':') {
    std::string drive = pattern.substr(0, 2);
    CharUpperBuffA(drive.data(), 1);
    return drive;
  }
  if (!relativeToCurrent) return pattern;
  char directory[MAX_PATH + 1] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  if (length == 0 || length > MAX_PATH) return ".";
  return SearchVolume(directory, false);
}

FoundFile EntryOf(const WIN32_FIND_DATAA& found) {
  FoundFile entry;
  // The cast widens the high half before the shift, since shifting a 32-bit DWORD by 32 is
  // undefined. High 1 and low 5 give 4294967301.
  entry.name = found.cFileName;
  entry.lastWriteTime = (static_cast<FileTime>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                        found.ftLastWriteTime.dwLowDateTime;
  entry.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return entry;
}

}  // namespace

Win32Files::Win32Files(DeadlineProbes::Warning warning)
    : FProbes("volume", kProbeDeadline, kMostStuckSearches, std::move(warning)) {}

std::optional<FoundFile> Win32Files::FindFirstEntry(const std::string& pattern) {
  struct Outcome {
    std::optional<FoundFile> entry;
    DWORD error = NO_ERROR;
  };
  // The search's error is the probe thread's: it comes back with the answer.
  const std::optional<Outcome> outcome = FProbes.Ask<Outcome>(SearchVolume(pattern), [pattern] {
    WIN32_FIND_DATAA found{};
    UniqueFindHandle search(ValidOrNull(FindFirstFileA(pattern.c_str(), &found)));
    if (!search) return Outcome{std::nullopt, GetLastError()};
    return Outcome{EntryOf(found), NO_ERROR};
  });
  if (!outcome) {
    SetLastError(ERROR_TIMEOUT);
    return std::nullopt;
  }
  if (!outcome->entry) SetLastError(outcome->error);
  return outcome->entry;
}

std::unique_ptr<OpenedFolder> Win32Files::OpenFolder(const std::string& folder) {
  return Win32OpenedFolder::Open(folder);
}

std::string Win32Files::ExecutablePath() {
  return ModulePath();
}

// The last error belongs to the calling thread and later system calls may overwrite it, so ask
// right after the failure, on the same thread.
std::string Win32Files::LastErrorText() {
  return ErrorText(GetLastError());
}

}  // namespace brindvel
