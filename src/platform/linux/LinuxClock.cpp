/*
 * Gives the current local time, converts file times to local calendar fields and pauses the
 * calling thread.
 */
#include "platform/linux/LinuxClock.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "platform/linux/LinuxFileTime.h"

namespace brindvel {
namespace {

LocalDateTime FromCalendar(const tm& calendar, long nanoseconds) {
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1; 1999999
  // nanoseconds are cut to 1 millisecond.
  return {calendar.tm_year + 1900,
          calendar.tm_mon + 1,
          calendar.tm_mday,
          calendar.tm_hour,
          calendar.tm_min,
          calendar.tm_sec,
          static_cast<int>(nanoseconds / 1000000)};
}

}  // namespace

LocalDateTime LinuxClock::LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm calendar{};
  localtime_r(&now.tv_sec, &calendar);
  return FromCalendar(calendar, now.tv_nsec);
}

LocalDateTime LinuxClock::FileTimeToLocal(FileTime utc) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const timespec written = UnixTimeOfFileTime(utc);
  // The offset is added by hand, so gmtime_r has to split the result; localtime_r would add an
  // offset a second time.
  const time_t shifted = written.tv_sec + local.tm_gmtoff;
  tm calendar{};
  gmtime_r(&shifted, &calendar);
  return FromCalendar(calendar, written.tv_nsec);
}

void LinuxClock::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace brindvel
