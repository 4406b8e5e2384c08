#include "platform/win32/Win32FolderFiles.h"

#include "lib/AsciiCase.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {
namespace {

FolderFile Refused(FolderFileRefusal refusal) {
  return {refusal, {}};
}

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
  if (length == 0 || length >= sizeof path) return {};
  return std::string(path, length);
}

}  // namespace

std::string ResolveFolderPath(const std::string& folder) {
  // Backup semantics opens a directory; any access at all lets the others keep theirs.
  UniqueKernelHandle directory(ValidOrNull(
      CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!directory) return {};
  return FinalPath(directory.get());
}

FolderFile ReadFolderFile(const std::string& resolvedFolder, const std::string& name,
                          std::uint64_t maxBytes, bool wantContents) {
  if (resolvedFolder.empty()) return Refused(FolderFileRefusal::kMissing);
  // Under the "\\?\" prefix of the resolved folder, CON.cfg or NUL.ini is a plain file name, never
  // a device.
  const std::string path = resolvedFolder + "\\" + name;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Refused(RefusalOfError(GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Refused(FolderFileRefusal::kNotRegular);

  UniqueKernelHandle file(
      ValidOrNull(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) return Refused(RefusalOfError(GetLastError()));
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Refused(FolderFileRefusal::kNotRegular);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information)) {
    return Refused(FolderFileRefusal::kUnreadable);
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Refused(FolderFileRefusal::kNotRegular);
  }
  // File names compare without regard to case.
  const std::string inside = AsciiUpper(resolvedFolder + "\\");
  if (AsciiUpper(FinalPath(file.get())).rfind(inside, 0) != 0) {
    return Refused(FolderFileRefusal::kOutsideFolder);
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (TooLarge(size, maxBytes)) return Refused(FolderFileRefusal::kTooLarge);
  if (!wantContents) return {FolderFileRefusal::kNone, {}};

  FolderFile read{FolderFileRefusal::kNone, {}};
  char chunk[65536];
  for (;;) {
    DWORD received = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &received, nullptr)) {
      return Refused(FolderFileRefusal::kUnreadable);
    }
    if (received == 0) return read;
    read.contents.append(chunk, received);
    // A file that grows while it is read is held to the cap as well.
    if (TooLarge(read.contents.size(), maxBytes)) return Refused(FolderFileRefusal::kTooLarge);
  }
}

}  // namespace brindvel
