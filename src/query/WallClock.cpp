/*
 * Counts the days from 1970-01-01 to the date and adds the time of day, by calendar arithmetic
 * alone.
 */
#include "query/WallClock.h"

#include <chrono>

namespace brindvel {

std::int64_t WallClockMilliseconds(const LocalDateTime& time) {
  using namespace std::chrono;
  const sys_days date = year_month_day{year(time.year), month(static_cast<unsigned>(time.month)),
                                       day(static_cast<unsigned>(time.day))};
  // For example, 1970-01-02 00:00:01.500 gives 86400000 + 1500 = 86401500.
  const auto sinceEpoch = date.time_since_epoch() + hours(time.hour) + minutes(time.minute) +
                          seconds(time.second) + milliseconds(time.milliseconds);
  return duration_cast<milliseconds>(sinceEpoch).count();
}

}  // namespace brindvel
