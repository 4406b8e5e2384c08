#pragma once

#include "lib/DeadlineProbes.h"
#include "platform/Platform.h"

namespace brindvel {

// File search and whole-file reads through the 8-bit file calls. A search (request 9) runs as a
// probe with a deadline, one at a time per volume (a drive letter, or a UNC server and share): an
// unreachable share holds it for as long as the redirector waits, and past the deadline the
// volume's searches fail until it answers.
class Win32Files final : public Files {
 public:
  explicit Win32Files(DeadlineProbes::Warning warning = {});
  std::optional<FoundFile> FindFirstEntry(const std::string& pattern) override;
  std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) override;
  std::string ExecutablePath() override;
  std::string LastErrorText() override;
  DeadlineProbes::Counts Probes() const override { return FProbes.Read(); }

 private:
  DeadlineProbes FProbes;
};

}  // namespace brindvel
