#pragma once

#include "platform/Platform.h"

namespace brindvel {

// File search and whole-file reads through the 8-bit file calls.
class Win32Files final : public Files {
 public:
  std::optional<FoundFile> FindFirstEntry(const std::string& pattern) override;
  std::vector<std::string> FindEntries(const std::string& pattern) override;
  bool FileExists(const std::string& path) override;
  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) override;
  std::string ReadWholeFile(const std::string& path) override;
  std::string ExecutablePath() override;
  std::string LastErrorText() override;
};

}  // namespace brindvel
