#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

#include "TempDirectory.h"
#include "lib/SettingNames.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/LinuxVolumes.h"

namespace brindvel {
namespace {

// A tmpfs mount point from the mount table, read here apart from the library; empty if none.
std::string SomeTmpfsMount() {
  // The getline drops the remaining fields, so the next round starts at a device again. The table
  // writes blanks in a path as backslash escapes; such mount points are passed over rather than
  // decoded.
  std::ifstream mounts("/proc/self/mounts");
  std::string device, mountPoint, type, rest;
  while (mounts >> device >> mountPoint >> type && std::getline(mounts, rest)) {
    if (type == "tmpfs" && mountPoint.find('\\') == std::string::npos) return mountPoint;
  }
  return {};
}

class LinuxVolumesTest : public ::testing::Test {
 protected:
  void MapDrives(const std::string& setting) { volumes.UseDriveMap(setting); }

  testing::TempDirectory directory;
  LinuxVolumes volumes;
};

TEST_F(LinuxVolumesTest, DriveCIsTheRootAsStatvfsSeesIt) {
  // Bit 0 stands for A, so C is bit 2 and the mask is 4.
  EXPECT_EQ(volumes.LogicalDrives(), 1u << ('C' - 'A'));
  std::int64_t freeBytes = -1, totalBytes = -1;
  ASSERT_TRUE(volumes.DiskFreeSpace('C', freeBytes, totalBytes));
  struct statvfs root {};
  ASSERT_EQ(statvfs("/", &root), 0);
  // The block counts are in units of f_frsize, so that is the factor for both total and free
  // bytes.
  EXPECT_EQ(totalBytes, static_cast<std::int64_t>(root.f_blocks * root.f_frsize));
  // Others write to the disk meanwhile.
  EXPECT_NEAR(static_cast<double>(freeBytes), static_cast<double>(root.f_bavail * root.f_frsize),
              256.0 * 1024 * 1024);
  EXPECT_NE(volumes.DriveType('C'), drive::kNoRootDir);
  EXPECT_EQ(volumes.DriveType('Q'), drive::kNoRootDir);
  EXPECT_FALSE(volumes.DiskFreeSpace('Q', freeBytes, totalBytes));
  EXPECT_EQ(volumes.VolumeLabel('Q'), "");
}

TEST_F(LinuxVolumesTest, TheSettingMapsMoreLetters) {
  const std::string tmpfs = SomeTmpfsMount();
  MapDrives("D=" + directory.Path() + ";E=" + (directory / "missing") +
            (tmpfs.empty() ? "" : ";R=" + tmpfs));
  // C stays in the mask though the setting does not name it, and E counts although its directory
  // is missing: 4 + 8 + 16 = 28. A tmpfs on R adds bit 17.
  std::uint32_t expected = (1u << ('C' - 'A')) | (1u << ('D' - 'A')) | (1u << ('E' - 'A'));
  if (!tmpfs.empty()) expected |= 1u << ('R' - 'A');
  EXPECT_EQ(volumes.LogicalDrives(), expected);

  std::int64_t freeBytes = -1, totalBytes = -1;
  ASSERT_TRUE(volumes.DiskFreeSpace('D', freeBytes, totalBytes));
  struct statvfs mapped {};
  ASSERT_EQ(statvfs(directory.Path().c_str(), &mapped), 0);
  EXPECT_EQ(totalBytes, static_cast<std::int64_t>(mapped.f_blocks * mapped.f_frsize));
  // A letter whose directory is missing has no root.
  EXPECT_EQ(volumes.DriveType('E'), drive::kNoRootDir);
  EXPECT_FALSE(volumes.DiskFreeSpace('E', freeBytes, totalBytes));
  if (!tmpfs.empty()) {
    EXPECT_EQ(volumes.DriveType('R'), drive::kRamdisk) << tmpfs;
  }
}

TEST_F(LinuxVolumesTest, AMapTakenAwayLeavesOnlyC) {
  MapDrives("D=" + directory.Path());
  // The settings say no more (or Drives is of another type, which the settings read as absent).
  MapDrives("");
  EXPECT_EQ(volumes.LogicalDrives(), 1u << ('C' - 'A'));
}

}  // namespace
}  // namespace brindvel
