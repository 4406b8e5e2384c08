/*
 * Filters the system's drive mask by type, asking for the type only of drives whose bit is set.
 */
#include "plugins/DiskGraphDrives.h"

#include <cstdint>

namespace brindvel {
namespace {

constexpr int kDriveCount = 26;

}  // namespace

std::vector<char> DiskGraphDrives(Volumes& volumes) {
  const std::uint32_t mask = volumes.LogicalDrives();
  std::vector<char> letters;
  for (int n = 0; n < kDriveCount; ++n) {
    // Bit 0 is drive a, so a mask of 0x0C leaves c and d.
    if ((mask & (1U << n)) == 0) continue;
    const char letter = static_cast<char>('a' + n);
    const std::uint32_t type = volumes.DriveType(UpperDriveLetter(letter));
    if (type == drive::kFixed || type == drive::kRamdisk) letters.push_back(letter);
  }
  return letters;
}

char UpperDriveLetter(char driveLetter) {
  return static_cast<char>(driveLetter - 'a' + 'A');
}

}  // namespace brindvel
