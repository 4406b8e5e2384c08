#include "platform/win32/Win32Volumes.h"

#include <windows.h>

#include "lib/ByteCount.h"

namespace brindvel {
namespace {

constexpr std::chrono::milliseconds kProbeDeadline{2000};
// One per letter at most.
constexpr std::size_t kMostStuckDrives = 26;

struct DiskSpace {
  std::int64_t freeBytesAvailable = 0;
  std::int64_t totalBytes = 0;
};

std::string RootOf(char driveLetter) {
  return std::string(1, driveLetter) + ":\\";
}

// Lower-cased as file names are: the system's ANSI case mapping, except on double-byte systems,
// where only A to Z are lowered and the bytes of double-byte characters are left alone.
std::string LowerCaseFileName(std::string text) {
  if (!GetSystemMetrics(SM_DBCSENABLED)) {
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (IsDBCSLeadByte(byte)) {
      ++i;
    } else if (byte >= 'A' && byte <= 'Z') {
      text[i] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return text;
}

}  // namespace

Win32Volumes::Win32Volumes(DeadlineProbes::Warning warning)
    : FProbes("drive", kProbeDeadline, kMostStuckDrives, std::move(warning)) {}

std::uint32_t Win32Volumes::LogicalDrives() {
  return GetLogicalDrives();
}

std::uint32_t Win32Volumes::DriveType(char driveLetter) {
  // The type comes from the drive's mapping, without asking the volume; a drive whose calls do
  // not return reads as unknown, so that the df graph leaves it out.
  const std::string root = RootOf(driveLetter);
  if (FProbes.IsStuck(root)) return drive::kUnknown;
  return GetDriveTypeA(root.c_str());
}

std::string Win32Volumes::VolumeLabel(char driveLetter) {
  const std::string root = RootOf(driveLetter);
  return FProbes
      .Ask<std::string>(root,
                        [root] {
                          char label[MAX_PATH + 1] = {};
                          if (!GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr,
                                                     nullptr, nullptr, nullptr, 0)) {
                            return std::string();
                          }
                          return LowerCaseFileName(label);
                        })
      .value_or(std::string());
}

bool Win32Volumes::DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                                 std::int64_t& totalBytes) {
  const std::string root = RootOf(driveLetter);
  // The probe thread asks with the process's own token, as the caller would: the agent never
  // impersonates, so the free bytes are those of the service's account.
  const auto space =
      FProbes
          .Ask<std::optional<DiskSpace>>(
              root,
              [root]() -> std::optional<DiskSpace> {
                ULARGE_INTEGER available{};
                ULARGE_INTEGER total{};
                if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, nullptr)) {
                  return std::nullopt;
                }
                return DiskSpace{SaturatedByteCount(available.QuadPart, 1),
                                 SaturatedByteCount(total.QuadPart, 1)};
              })
          .value_or(std::nullopt);
  if (!space) return false;
  freeBytesAvailable = space->freeBytesAvailable;
  totalBytes = space->totalBytes;
  return true;
}

}  // namespace brindvel
