/*
 * Converts by shifting the epoch in whole seconds and handling the fraction apart, in units of 100
 * ns.
 */
#include "platform/linux/LinuxFileTime.h"

namespace brindvel {
namespace {
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;
}  // namespace

FileTime FileTimeOfUnixTime(const timespec& unixTime) {
  const std::int64_t seconds = static_cast<std::int64_t>(unixTime.tv_sec) + kSecondsFrom1601To1970;
  // Times before 1601 become 0. Unix time 0 becomes 116444736000000000.
  if (seconds < 0) return 0;
  // The division drops what is below 100 ns: 199 ns count as 1 tick.
  return static_cast<FileTime>(seconds) * kTicksPerSecond +
         static_cast<FileTime>(unixTime.tv_nsec / 100);
}

timespec UnixTimeOfFileTime(FileTime fileTime) {
  const auto seconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond);
  const auto ticks = static_cast<long>(fileTime % kTicksPerSecond);
  timespec unixTime{};
  // File times before 1970 give negative seconds.
  unixTime.tv_sec = static_cast<time_t>(seconds - kSecondsFrom1601To1970);
  unixTime.tv_nsec = ticks * 100;
  return unixTime;
}

}  // namespace brindvel
