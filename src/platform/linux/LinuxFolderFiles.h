#pragma once

#include "platform/Platform.h"
#include "platform/linux/LinuxFileIo.h"
#include "platform/linux/LinuxOpenBeneath.h"

namespace brindvel {

// A folder held by its descriptor (Files::OpenFolder): every name is opened beneath it, without
// blocking, and only a regular file within the cap is read.
class LinuxOpenedFolder final : public OpenedFolder {
 public:
  // How names are looked up beneath the folder: openat2 where the kernel has it, or always one
  // name at a time (what older kernels get, chosen here by tests).
  enum class LookUp { kKernel, kByNames };

  // Null when the folder cannot be opened.
  static std::unique_ptr<OpenedFolder> Open(const std::string& folder,
                                            LookUp lookUp = LookUp::kKernel);

  OpenedFolderFile OpenFile(const std::string& name, std::uint64_t maxBytes) override;
  std::vector<FolderEntry> Entries(const std::string& pattern, std::uint64_t maxBytes) override;
  FolderWatchResult Watch() override;

 private:
  LinuxOpenedFolder(UniqueFd folder, std::string path, LookUp lookUp)
      : FOwned(std::move(folder)), FFolder{FOwned.Get(), std::move(path)}, FLookUp(lookUp) {}
  // The descriptor of the file opened beneath the folder, checked: a regular file within the cap.
  FolderFileRefusal OpenChecked(const std::string& name, std::uint64_t maxBytes, UniqueFd& file);

  UniqueFd FOwned;
  const BeneathFolder FFolder;
  const LookUp FLookUp;
};

}  // namespace brindvel
