#include "platform/linux/LinuxVolumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "lib/AsciiCase.h"
#include "lib/ByteCount.h"
#include "platform/linux/LinuxDriveMap.h"
#include "platform/linux/LinuxFileIo.h"

namespace brindvel {
namespace {

constexpr const char* kLabelDirectory = "/dev/disk/by-label/";
constexpr std::chrono::milliseconds kProbeDeadline{2000};
// One per letter at most.
constexpr std::size_t kMostStuckDrives = 26;

constexpr std::array<const char*, 2> kRamTypes{"tmpfs", "ramfs"};
constexpr std::array<const char*, 12> kRemoteTypes{
    "nfs",        "nfs4", "cifs", "smb3", "smbfs",     "sshfs",
    "fuse.sshfs", "9p",   "afs",  "ceph", "glusterfs", "fuse.glusterfs"};
constexpr std::array<const char*, 2> kCdromTypes{"iso9660", "udf"};

template <std::size_t N>
bool OneOf(const std::string& type, const std::array<const char*, N>& types) {
  for (const char* known : types) {
    if (type == known) return true;
  }
  return false;
}

// Follows symbolic links to an absolute path; empty when a part of the path does not exist.
std::optional<std::string> Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// A directory that exists, with every link in it resolved.
std::optional<std::string> ExistingDirectory(const std::string& configured) {
  auto directory = Resolved(configured);
  struct stat status {};
  if (!directory || stat(directory->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::nullopt;
  }
  return directory;
}

// A drive as its warnings name it, such as "D: (/srv/data)".
std::string ProbeTarget(char driveLetter, const std::string& configured) {
  return std::string(1, driveLetter) + ": (" + configured + ")";
}

struct DiskSpace {
  std::int64_t freeBytesAvailable = 0;
  std::int64_t totalBytes = 0;
};

std::optional<MountEntry> MountOf(const std::string& directory) {
  return MountHolding(ParseMountInfo(ReadOrEmpty("/proc/self/mountinfo")), directory);
}

// The block device's removable flag; a partition carries it on its whole disk, one level up.
bool IsRemovable(unsigned major, unsigned minor) {
  const auto device =
      Resolved("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  if (!device) return false;
  // For a partition such as sda1 the resolved path ends in "sda/sda1". The partition has no
  // "removable" file, so the second pass cuts the last component and reads the flag of sda.
  for (const std::string& directory : {*device, device->substr(0, device->rfind('/'))}) {
    const std::string flag = ReadOrEmpty(directory + "/removable");
    if (!flag.empty()) return flag.front() == '1';
  }
  return false;
}

// A mount source need not be a device: "tmpfs" or "host:/share" fails this test.
bool IsBlockDevice(const std::string& source) {
  struct stat status {};
  return stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

// Names in /dev/disk/by-label carry blanks and other bytes as \xHH.
std::string UnescapeLabel(const std::string& name) {
  std::string label;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // "My\x20Disk" becomes "My Disk". The length test makes sure two characters follow "\x", and
    // the end test that both were read as a number; otherwise the backslash is copied as it
    // stands.
    if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
      const std::string digits = name.substr(i + 2, 2);
      char* end = nullptr;
      const long byte = std::strtol(digits.c_str(), &end, 16);
      if (end == digits.c_str() + 2) {
        label += static_cast<char>(byte);
        i += 3;
        continue;
      }
    }
    label += name[i];
  }
  return label;
}

}  // namespace

LinuxVolumes::LinuxVolumes(DeadlineProbes::Warning warning)
    : FDrives(ParseDriveMap("")),
      FProbes("drive", kProbeDeadline, kMostStuckDrives, std::move(warning)) {}

void LinuxVolumes::UseDriveMap(const std::string& setting) {
  auto drives = ParseDriveMap(setting);
  std::lock_guard lock(FLock);
  FDrives = std::move(drives);
}

std::map<char, std::string> LinuxVolumes::Drives() {
  std::lock_guard lock(FLock);
  return FDrives;
}

std::optional<std::string> LinuxVolumes::Directory(char driveLetter) {
  const auto drives = Drives();
  const auto drive = drives.find(driveLetter);
  if (drive == drives.end()) return std::nullopt;
  const std::string configured = drive->second;
  return FProbes
      .Ask<std::optional<std::string>>(ProbeTarget(driveLetter, configured),
                                       [configured] { return ExistingDirectory(configured); })
      .value_or(std::nullopt);
}

// Bit 0 is A:, so C: and E: give 4 + 16 = 20. The directories are not checked here, so a letter in
// the mask can still have the type kNoRootDir.
std::uint32_t LinuxVolumes::LogicalDrives() {
  std::uint32_t mask = 0;
  for (const auto& [letter, directory] : Drives()) mask |= 1u << (letter - 'A');
  return mask;
}

std::uint32_t LinuxVolumes::DriveType(char driveLetter) {
  const auto directory = Directory(driveLetter);
  if (!directory) return drive::kNoRootDir;
  const auto mount = MountOf(*directory);
  if (!mount) return drive::kFixed;
  const std::string& type = mount->fileSystemType;
  // The file-system type is tested before the device, so a disc in a removable drive is a CD-ROM.
  // Whatever matches nothing, or has no mount entry, counts as fixed.
  if (OneOf(type, kRamTypes)) return drive::kRamdisk;
  if (OneOf(type, kRemoteTypes)) return drive::kRemote;
  if (OneOf(type, kCdromTypes)) return drive::kCdrom;
  if (IsBlockDevice(mount->source) && IsRemovable(mount->major, mount->minor)) {
    return drive::kRemovable;
  }
  return drive::kFixed;
}

std::string LinuxVolumes::VolumeLabel(char driveLetter) {
  const auto directory = Directory(driveLetter);
  if (!directory) return {};
  const auto mount = MountOf(*directory);
  if (!mount || !IsBlockDevice(mount->source)) return {};
  const auto device = Resolved(mount->source);
  const DirectoryListing labels = OpenDirectory(kLabelDirectory);
  if (!device || !labels) return {};
  while (const dirent* entry = readdir(labels.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Labels are shown as the system shows file names: ASCII letters in lower case.
    if (Resolved(kLabelDirectory + name) == device) return AsciiLower(UnescapeLabel(name));
  }
  return {};
}

bool LinuxVolumes::DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                                 std::int64_t& totalBytes) {
  const auto drives = Drives();
  const auto drive = drives.find(driveLetter);
  if (drive == drives.end()) return false;
  const std::string configured = drive->second;
  const auto space =
      FProbes
          .Ask<std::optional<DiskSpace>>(
              ProbeTarget(driveLetter, configured),
              [configured]() -> std::optional<DiskSpace> {
                const auto directory = ExistingDirectory(configured);
                struct statvfs status {};
                if (!directory || statvfs(directory->c_str(), &status) != 0) return std::nullopt;
                return DiskSpace{SaturatedByteCount(status.f_bavail, status.f_frsize),
                                 SaturatedByteCount(status.f_blocks, status.f_frsize)};
              })
          .value_or(std::nullopt);
  if (!space) return false;
  freeBytesAvailable = space->freeBytesAvailable;
  totalBytes = space->totalBytes;
  return true;
}

}  // namespace brindvel
