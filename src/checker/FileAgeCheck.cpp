// FILEAGE: request 9, the age of a file in minutes and its last-write time.
#include <chrono>
#include <cstdio>

#include "checker/Checks.h"
#include "protocol/RequestNumbers.h"

namespace brindvel::checker {
namespace {

// The agent's last-write time counts seconds since 1970 in its own wall-clock time, so it is
// written as a local time, without an offset.
std::string IsoLocalTime(long long seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

CheckResult CheckFileAge(const CheckContext& context) {
  const auto& path = context.options.params;
  if (!path) return {State::kUnknown, "No counter specified", ""};

  const std::string reply = context.Ask(kFileAge, {*path});
  const std::vector<std::string> fields = ReplyFields(reply);
  if (fields.size() != 2) throw Unexpected(reply);
  const auto minutes = WholeNumber(fields[0]);
  const auto written = WholeNumber(fields[1]);
  // Years 1 to 9999 alone have an ISO 8601 date of four digits.
  constexpr long long kLastSecond = 253402300799LL, kFirstSecond = -62135596800LL;
  // No file is older than that calendar, nor written further in its future.
  constexpr long long kMaxMinutes = (kLastSecond - kFirstSecond) / 60;
  if (!minutes || !written || *written < kFirstSecond || *written > kLastSecond ||
      *minutes > kMaxMinutes || *minutes < -kMaxMinutes) {
    throw Unexpected(reply);
  }

  const Thresholds thresholds = context.GivenThresholds();
  CheckResult result;
  result.state = thresholds.Either(static_cast<double>(*minutes));
  const long long magnitude = *minutes < 0 ? -*minutes : *minutes;
  const std::string when = std::to_string(magnitude) + (magnitude == 1 ? " minute" : " minutes") +
                           (*minutes < 0 ? " in the future" : " ago");
  result.text = fields[1] + " - last written " + IsoLocalTime(*written) +
                " (the agent's local time), " + when;
  result.perfdata = PerfItem("age", std::to_string(*minutes * 60), "s", thresholds.WarnRange(60),
                             thresholds.CritRange(60));
  return result;
}

}  // namespace brindvel::checker
