#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lib/DeadlineProbes.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxMountTable.h"

namespace brindvel {

// Drive letters over directories: C: is /, and the setting "Drives" maps more (handed over each
// time the settings are read). The type comes from the mount that holds the directory, the
// label from the file-system label of its device. A drive's directory is looked at by a probe
// with a deadline (a mount whose server has died never answers): past it the drive answers as
// failing, and the warnings go to the given log.
class LinuxVolumes final : public Volumes {
 public:
  explicit LinuxVolumes(DeadlineProbes::Warning warning = {});

  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(char driveLetter) override;
  std::string VolumeLabel(char driveLetter) override;
  bool DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                     std::int64_t& totalBytes) override;
  void UseDriveMap(const std::string& setting) override;
  DeadlineProbes::Counts Probes() const override { return FProbes.Read(); }

 private:
  std::map<char, std::string> Drives();
  // The directory of a mapped letter, resolved; empty when unmapped, missing or not answering.
  std::optional<std::string> Directory(char driveLetter);

  // Read by the workers, written when the settings are read.
  std::mutex FLock;
  std::map<char, std::string> FDrives;
  DeadlineProbes FProbes;
};

}  // namespace brindvel
