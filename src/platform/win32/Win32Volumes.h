#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Drives through the Win32 drive calls, addressed by their root directory such as "C:\".
class Win32Volumes final : public Volumes {
 public:
  std::uint32_t LogicalDrives() override;
  std::uint32_t DriveType(char driveLetter) override;
  std::string VolumeLabel(char driveLetter) override;
  bool DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                     std::int64_t& totalBytes) override;
};

}  // namespace brindvel
