#include "munin/BuiltinGraphs.h"

#include <cstdint>
#include <vector>

#include "lib/WireText.h"
#include "munin/MuninNumbers.h"
#include "munin/MuninTexts.h"
#include "plugins/DiskGraphDrives.h"

namespace brindvel {
namespace {

// Five minutes of 5-second samples.
constexpr std::int32_t kCpuAverageSlots = 60;

std::int64_t UsedPercent(Volumes& volumes, char letter) {
  std::int64_t freeBytes = -1;
  std::int64_t totalBytes = -1;
  if (!volumes.DiskFreeSpace(UpperDriveLetter(letter), freeBytes, totalBytes)) {
    freeBytes = -1;
    totalBytes = -1;
  }
  // A drive without size would divide by zero; it reads as empty, like one that cannot be asked.
  if (totalBytes == 0) return 0;
  // In 128 bits: a volume of exabytes (a network or FUSE mount may report one) would overflow.
  __extension__ using Wide = __int128;
  return static_cast<std::int64_t>((static_cast<Wide>(totalBytes) - freeBytes) * 100 / totalBytes);
}

}  // namespace

std::string VolumeLabelText(Volumes& volumes, char driveLetter) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) about "[" + text when it inlines it.
  std::string text = "[";
  text += WithoutControlBytes(volumes.VolumeLabel(UpperDriveLetter(driveLetter)));
  text += ']';
  return text;
}

std::string DiskGraphConfig(Volumes& volumes) {
  std::string reply = munin::kDiskGraphHead;
  for (const char letter : DiskGraphDrives(volumes)) {
    const std::string field = munin::kDiskFieldPrefix + std::string(1, letter);
    reply +=
        field + munin::kLabelSuffix + letter + ": " + VolumeLabelText(volumes, letter) + "\r\n";
    reply += field + munin::kInfoSuffix + letter + ":" + "\r\n";
  }
  return reply + munin::kEndOfReply;
}

std::string DiskGraphValues(Volumes& volumes) {
  std::string lines;
  for (const char letter : DiskGraphDrives(volumes)) {
    const double used = static_cast<double>(UsedPercent(volumes, letter));
    lines += munin::kDiskFieldPrefix + std::string(1, letter) + munin::kValueSuffix +
             FixedText(used, 2) + "\n";
  }
  return lines;
}

std::string CpuGraphValue(const TCircularBuffer& cpuHistory) {
  const std::int32_t load = cpuHistory.Average(kCpuAverageSlots);
  return std::string(munin::kCpuField) + munin::kValueSuffix +
         FixedText(static_cast<double>(load), 2) + "\n";
}

}  // namespace brindvel
