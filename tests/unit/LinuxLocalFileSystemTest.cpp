#include "platform/linux/LinuxLocalFileSystem.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace brindvel {
namespace {

// Only where every change is made on this machine may a listing be kept until inotify reports one.
TEST(LinuxLocalFileSystem, DiskAndMemoryFileSystemsAreLocalNetworkFuseAndUnknownOnesAreNot) {
  const struct {
    const char* name;
    std::uint32_t type;
    bool local;
  } cases[] = {
      {"ext4", EXT4_SUPER_MAGIC, true},         {"xfs", XFS_SUPER_MAGIC, true},
      {"btrfs", BTRFS_SUPER_MAGIC, true},       {"tmpfs", TMPFS_MAGIC, true},
      {"overlay", OVERLAYFS_SUPER_MAGIC, true}, {"nfs", NFS_SUPER_MAGIC, false},
      {"smb", SMB_SUPER_MAGIC, false},          {"cifs", CIFS_SUPER_MAGIC, false},
      {"smb2", SMB2_SUPER_MAGIC, false},        {"fuse", FUSE_SUPER_MAGIC, false},
      {"ceph", CEPH_SUPER_MAGIC, false},        {"9p", V9FS_MAGIC, false},
      {"unknown", 0x12345678, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLocalFileSystem(c.type), c.local) << c.name;
}

}  // namespace
}  // namespace brindvel
