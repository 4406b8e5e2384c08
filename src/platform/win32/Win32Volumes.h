#pragma once

#include "lib/DeadlineProbes.h"
#include "platform/Platform.h"

namespace brindvel {

// Drives through the Win32 drive calls, addressed by their root directory such as "C:\". The
// calls that reach the volume (its space, its label) run as probes with a deadline, since a hung
// network drive can hold them for as long as the redirector waits: past it the drive answers as
// failing until the call returns, and is left out of the df graph.
class Win32Volumes final : public Volumes {
 public:
  explicit Win32Volumes(DeadlineProbes::Warning warning = {});
  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(char driveLetter) override;
  std::string VolumeLabel(char driveLetter) override;
  bool DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                     std::int64_t& totalBytes) override;
  DeadlineProbes::Counts Probes() const override { return FProbes.Read(); }

 private:
  DeadlineProbes FProbes;
};

}  // namespace brindvel
