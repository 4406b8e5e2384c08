#pragma once

#include "platform/Platform.h"
#include "platform/win32/Win32Handles.h"

namespace brindvel {

// A folder held open by its handle (Files::OpenFolder), with its final path, every reparse point
// in it followed. A file is opened by its name under that final path, and only then checked
// through its own handle: a disk file that is no directory, whose own final path, reparse points
// followed, still lies inside the folder, and within the cap.
class Win32OpenedFolder final : public OpenedFolder {
 public:
  // Null when the folder cannot be opened or its final path cannot be told.
  static std::unique_ptr<OpenedFolder> Open(const std::string& folder);

  OpenedFolderFile OpenFile(const std::string& name, std::uint64_t maxBytes) override;
  std::vector<FolderEntry> Entries(const std::string& pattern, std::uint64_t maxBytes) override;

 private:
  Win32OpenedFolder(UniqueKernelHandle folder, std::string path, std::string finalPath)
      : FFolder(std::move(folder)), FPath(std::move(path)), FFinalPath(std::move(finalPath)) {}
  // The file's handle, checked.
  FolderFileRefusal OpenChecked(const std::string& name, std::uint64_t maxBytes,
                                UniqueKernelHandle& file) const;

  // Held so that the folder stays the one whose final path was taken.
  const UniqueKernelHandle FFolder;
  const std::string FPath;
  const std::string FFinalPath;
};

}  // namespace brindvel
