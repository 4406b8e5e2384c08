#include "platform/win32/Win32FolderFiles.h"

#include <algorithm>
#include <cstring>

#include "lib/AsciiCase.h"

namespace brindvel {
namespace {

FolderFileRefusal RefusalOfError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
             ? FolderFileRefusal::kMissing
             : FolderFileRefusal::kUnreadable;
}

bool TooLarge(std::uint64_t size, std::uint64_t maxBytes) {
  return maxBytes != 0 && size > maxBytes;
}

// The handle's path with every reparse point followed, as "\\?\C:\...".
std::string FinalPath(HANDLE handle) {
  char path[MAX_PATH * 4];
  const DWORD length =
      GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // Too small a buffer answers the size it needs; the ANSI call of Windows Vista and Server 2008
  // counts the terminating zero in what it answers.
  if (length == 0 || length >= sizeof path) return {};
  return std::string(path, strnlen(path, length));
}

// A file opened for synchronous reads, read where the last read ended.
class Win32OpenedFile final : public OpenedFile {
 public:
  explicit Win32OpenedFile(UniqueKernelHandle file) : FFile(std::move(file)) {}

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    // One call reads at most what a DWORD counts.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD received = 0;
    if (!::ReadFile(FFile.get(), buffer, wanted, &received, nullptr)) return std::nullopt;
    return received;
  }

 private:
  const UniqueKernelHandle FFile;
};

}  // namespace

std::unique_ptr<OpenedFolder> Win32OpenedFolder::Open(const std::string& folder) {
  // Backup semantics opens a directory; no access at all, and sharing everything, keeps from the
  // way of any other program.
  UniqueKernelHandle directory(ValidOrNull(
      CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!directory) return nullptr;
  std::string finalPath = FinalPath(directory.get());
  if (finalPath.empty()) return nullptr;
  return std::unique_ptr<OpenedFolder>(
      new Win32OpenedFolder(std::move(directory), folder, std::move(finalPath)));
}

FolderFileRefusal Win32OpenedFolder::OpenChecked(const std::string& name, std::uint64_t maxBytes,
                                                 UniqueKernelHandle& file) const {
  // Under the "\\?\" prefix of the final path, CON.cfg or NUL.ini is a plain file name, never a
  // device. Backup semantics lets a directory open too, so that it is refused as what it is. A
  // .cfg stays open while its client reads the reply: sharing everything lets an administrator
  // replace or edit the file meanwhile, as on Linux (a file grown past the cap is still refused).
  const std::string path = FFinalPath + "\\" + name;
  file.reset(ValidOrNull(CreateFileA(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!file) return RefusalOfError(GetLastError());
  // What was opened is what is checked: a disk file, no directory, inside the folder.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FolderFileRefusal::kNotRegular;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) return FolderFileRefusal::kUnreadable;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FolderFileRefusal::kNotRegular;
  }
  // File names compare without regard to case.
  const std::string inside = AsciiUpper(FFinalPath + "\\");
  if (AsciiUpper(FinalPath(file.get())).rfind(inside, 0) != 0) {
    return FolderFileRefusal::kOutsideFolder;
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return TooLarge(size, maxBytes) ? FolderFileRefusal::kTooLarge : FolderFileRefusal::kNone;
}

OpenedFolderFile Win32OpenedFolder::OpenFile(const std::string& name, std::uint64_t maxBytes) {
  UniqueKernelHandle file;
  OpenedFolderFile opened{OpenChecked(name, maxBytes, file), nullptr};
  if (opened.refusal == FolderFileRefusal::kNone) {
    opened.file = std::make_unique<Win32OpenedFile>(std::move(file));
  }
  return opened;
}

std::vector<FolderEntry> Win32OpenedFolder::Entries(const std::string& pattern,
                                                    std::uint64_t maxBytes) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA found{};
  UniqueFindHandle search(ValidOrNull(FindFirstFileA((FPath + "\\" + pattern).c_str(), &found)));
  if (!search) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    UniqueKernelHandle file;
    entries.push_back({name, OpenChecked(name, maxBytes, file)});
  } while (FindNextFileA(search.get(), &found));
  return entries;
}

}  // namespace brindvel
