#include "platform/win32/Win32Volumes.h"

#include <windows.h>

#include "lib/ByteCount.h"

namespace brindvel {
namespace {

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

std::uint32_t Win32Volumes::LogicalDrives() {
  return GetLogicalDrives();
}

std::uint32_t Win32Volumes::DriveType(char driveLetter) {
  return GetDriveTypeA(RootOf(driveLetter).c_str());
}

std::string Win32Volumes::VolumeLabel(char driveLetter) {
  char label[MAX_PATH + 1] = {};
  if (!GetVolumeInformationA(RootOf(driveLetter).c_str(), label, sizeof label, nullptr, nullptr,
                             nullptr, nullptr, 0)) {
    return {};
  }
  return LowerCaseFileName(label);
}

bool Win32Volumes::DiskFreeSpace(char driveLetter, std::int64_t& freeBytesAvailable,
                                 std::int64_t& totalBytes) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!GetDiskFreeSpaceExA(RootOf(driveLetter).c_str(), &available, &total, nullptr)) return false;
  freeBytesAvailable = SaturatedByteCount(available.QuadPart, 1);
  totalBytes = SaturatedByteCount(total.QuadPart, 1);
  return true;
}

}  // namespace brindvel
