#include "platform/win32/Win32Files.h"

#include <stdexcept>

#include "platform/win32/Win32ErrorText.h"
#include "platform/win32/Win32FolderFiles.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

FoundFile EntryOf(const WIN32_FIND_DATAA& found) {
  FoundFile entry;
  entry.name = found.cFileName;
  entry.lastWriteTime = (static_cast<FileTime>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                        found.ftLastWriteTime.dwLowDateTime;
  entry.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return entry;
}

}  // namespace

std::optional<FoundFile> Win32Files::FindFirstEntry(const std::string& pattern) {
  WIN32_FIND_DATAA found{};
  UniqueFindHandle search(ValidOrNull(FindFirstFileA(pattern.c_str(), &found)));
  if (!search) return std::nullopt;
  return EntryOf(found);
}

std::vector<std::string> Win32Files::FindEntries(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  UniqueFindHandle search(ValidOrNull(FindFirstFileA(pattern.c_str(), &found)));
  if (!search) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(search.get(), &found));
  return names;
}

bool Win32Files::FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string Win32Files::ReadWholeFile(const std::string& path) {
  UniqueKernelHandle file(
      ValidOrNull(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) throw std::runtime_error(ErrorText(GetLastError()));
  std::string contents;
  char chunk[65536];
  for (;;) {
    DWORD received = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &received, nullptr)) {
      throw std::runtime_error(ErrorText(GetLastError()));
    }
    if (received == 0) break;
    contents.append(chunk, received);
  }
  return contents;
}

std::unique_ptr<OpenedFolder> Win32Files::OpenFolder(const std::string& folder) {
  return Win32OpenedFolder::Open(folder);
}

std::string Win32Files::ExecutablePath() {
  return ModulePath();
}

std::string Win32Files::LastErrorText() {
  return ErrorText(GetLastError());
}

}  // namespace brindvel
