#include "platform/linux/LinuxLocalFileSystem.h"

#include <linux/magic.h>

#include <algorithm>
#include <iterator>

namespace brindvel {
namespace {

// Disk and memory file systems; what is not named here is taken for one inotify cannot follow.
constexpr std::uint32_t kLocalTypes[] = {
    EXT4_SUPER_MAGIC,  // ext2, ext3 and ext4 share it
    XFS_SUPER_MAGIC,   BTRFS_SUPER_MAGIC,     F2FS_SUPER_MAGIC,  TMPFS_MAGIC,
    RAMFS_MAGIC,       OVERLAYFS_SUPER_MAGIC, SQUASHFS_MAGIC,    MSDOS_SUPER_MAGIC,
    EXFAT_SUPER_MAGIC, REISERFS_SUPER_MAGIC,  NILFS_SUPER_MAGIC,
    0x3153464a,  // JFS
    0x2fc12fc1,  // ZFS
    0xca451a4e,  // bcachefs
    0x7366746e,  // ntfs3
};

}  // namespace

bool IsLocalFileSystem(std::uint32_t type) {
  return std::find(std::begin(kLocalTypes), std::end(kLocalTypes), type) != std::end(kLocalTypes);
}

}  // namespace brindvel
