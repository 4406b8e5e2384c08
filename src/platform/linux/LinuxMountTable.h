#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindvel {

struct MountEntry {
  std::string mountPoint;
  std::string fileSystemType;
  std::string source;  // the device, such as /dev/sda1, or what the file system names
  unsigned major = 0;  // of the device holding the file system
  unsigned minor = 0;
};

// The lines of /proc/self/mountinfo, in order; lines that do not parse are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mount that holds the path (an absolute path without links): the longest mount point above
// it, the last mounted where several share one.
std::optional<MountEntry> MountHolding(const std::vector<MountEntry>& mounts,
                                       const std::string& path);

}  // namespace brindvel
