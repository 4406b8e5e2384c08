#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace brindvel {

// Holds back events of one kind that come faster than the log should take them: a burst of
// kBurst, then at most kPerSecond a second. What it holds back it counts, and hands out as one
// summary text with the next event that passes, or once kSummaryDelay has gone by since the last
// one held back. The time is given by the caller, so that it can be tested. Safe from every thread.
class EventRateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::int64_t kBurst = 100;
  static constexpr std::int64_t kPerSecond = 10;
  static constexpr Clock::duration kSummaryDelay = std::chrono::seconds(60);

  struct Admission {
    bool pass = false;
    // "N similar events were suppressed in the last M s", to be written before the event.
    std::optional<std::string> summary;
  };

  Admission Admit(Clock::time_point now);
  // The summary of what was held back, once kSummaryDelay has passed since the last one held back.
  std::optional<std::string> DueSummary(Clock::time_point now);
  // Back to a full burst, with nothing held back.
  void Reset();

 private:
  std::optional<std::string> TakeSummary(Clock::time_point now);

  std::mutex FLock;
  // The allowance as time: each event spends kCost of it, and it refills as time passes, up to
  // a whole burst.
  static constexpr Clock::duration kCost =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kPerSecond;
  static constexpr Clock::duration kFullAllowance = kCost * kBurst;
  Clock::duration FAllowance = kFullAllowance;
  std::optional<Clock::time_point> FLastRefill;
  std::int64_t FSuppressed = 0;
  Clock::time_point FFirstSuppressed;
  Clock::time_point FLastSuppressed;
};

}  // namespace brindvel
