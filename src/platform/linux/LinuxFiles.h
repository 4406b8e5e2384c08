#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Files by POSIX calls. A search pattern is a directory part and a name with the wildcards * and
// ?; its directory is read in the order the file system gives, "." and ".." left out.
class LinuxFiles final : public Files {
 public:
  std::optional<FoundFile> FindFirstEntry(const std::string& pattern) override;
  std::vector<std::string> FindEntries(const std::string& pattern) override;
  bool FileExists(const std::string& path) override;
  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) override;
  std::string ReadWholeFile(const std::string& path) override;
  std::string ExecutablePath() override;
  // The text of the error of this thread's last failed call made here.
  std::string LastErrorText() override;

 private:
  // Every match, or only the first.
  std::vector<FoundFile> Search(const std::string& pattern, bool firstOnly);
};

}  // namespace brindvel
