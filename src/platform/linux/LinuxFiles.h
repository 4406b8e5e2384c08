#pragma once

#include "lib/DeadlineProbes.h"
#include "platform/Platform.h"

namespace brindvel {

// Files by POSIX calls. A search pattern is a directory part and a name with the wildcards * and
// ?; its directory is read in the order the file system gives, "." and ".." left out. A search
// (request 9) runs as a probe with a deadline, one at a time per mount (a mount whose server has
// died never answers): past it the mount's searches fail until it answers, and the warnings go
// to the given log.
class LinuxFiles final : public Files {
 public:
  explicit LinuxFiles(DeadlineProbes::Warning warning = {});
  std::optional<FoundFile> FindFirstEntry(const std::string& pattern) override;
  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) override;
  std::string ExecutablePath() override;
  // The text of the error of this thread's last failed call made here.
  std::string LastErrorText() override;
  DeadlineProbes::Counts Probes() const override { return FProbes.Read(); }

 private:
  // The first match; it holds nothing of this object, so that a probe may run it.
  static std::optional<FoundFile> SearchFirst(const std::string& pattern);

  DeadlineProbes FProbes;
};

}  // namespace brindvel
