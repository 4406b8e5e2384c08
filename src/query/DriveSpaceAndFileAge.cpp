#include <cstdint>
#include <stdexcept>
#include <string>

#include "lib/AsciiCase.h"
#include "query/RequestHandler.h"
#include "protocol/RequestTexts.h"
#include "query/SystemProbes.h"
#include "query/WallClock.h"

namespace brindvel {
namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60 * 1000;
constexpr std::int64_t kMillisecondsPerSecond = 1000;

// A search for the path, every attribute allowed, finds at least one entry.
bool FileFound(Files& files, const std::string& path) {
  return files.FindFirstEntry(path).has_value();
}

// With the offset from UTC in force now, not the one at the file's date.
LocalDateTime LocalFileDateTime(Clock& clock, FileTime lastWrite) {
  return clock.FileTimeToLocal(lastWrite);
}

// Whole seconds, a value exactly halfway going to the even second.
std::int64_t RoundedSeconds(std::int64_t milliseconds) {
  std::int64_t seconds = milliseconds / kMillisecondsPerSecond;
  std::int64_t rest = milliseconds % kMillisecondsPerSecond;
  if (rest < 0) {
    --seconds;
    rest += kMillisecondsPerSecond;
  }
  if (rest * 2 > kMillisecondsPerSecond ||
      (rest * 2 == kMillisecondsPerSecond && seconds % 2 != 0)) {
    ++seconds;
  }
  return seconds;
}

}  // namespace

std::string RequestHandler::QueryDriveSpace(const std::string& driveField) {
  // Only the first character counts: c, C:, Cxyz and C:\ all mean drive C.
  const char driveLetter = driveField.empty() ? '\0' : AsciiUpper(driveField.front());
  return std::to_string(DriveFree(FPlatform.volumes, driveLetter)) + "&" +
         std::to_string(DriveSize(FPlatform.volumes, driveLetter));
}

std::string RequestHandler::QueryFileAge(const std::string& path) {
  Files& files = FPlatform.files;
  if (!FileFound(files, path)) return texts::kFileNotFound;
  const std::optional<FoundFile> entry = files.FindFirstEntry(path);
  if (!entry) throw std::runtime_error(files.LastErrorText());

  const std::int64_t written =
      WallClockMilliseconds(LocalFileDateTime(FPlatform.clock, entry->lastWriteTime));
  const std::int64_t now = WallClockMilliseconds(FPlatform.clock.LocalNow());
  // Both carry today's offset, so their difference is the real time since the last write.
  const std::int64_t ageMinutes = (now - written) / kMillisecondsPerMinute;
  return std::to_string(ageMinutes) + "&" + std::to_string(RoundedSeconds(written));
}

}  // namespace brindvel
