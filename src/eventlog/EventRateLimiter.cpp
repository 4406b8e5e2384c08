/*
 * Keeps the allowance as a span of time, so refilling is adding the time elapsed. Admit refills,
 * then spends or counts; Admit and DueSummary both end in TakeSummary, which expects FLock to be
 * held and clears the count, so each summary is given once.
 */
#include "eventlog/EventRateLimiter.h"

#include <algorithm>

namespace brindvel {

EventRateLimiter::Admission EventRateLimiter::Admit(Clock::time_point now) {
  std::lock_guard lock(FLock);
  if (FLastRefill && now > *FLastRefill) {
    // An event costs 100 ms: from an empty allowance, a pause of 250 ms admits two events and
    // leaves 50 ms.
    FAllowance = std::min(kFullAllowance, FAllowance + (now - *FLastRefill));
  }
  // Never moved back, or an older time from another thread would let the same span refill twice.
  if (!FLastRefill || now > *FLastRefill) FLastRefill = now;
  if (FAllowance < kCost) {
    if (FSuppressed++ == 0) FFirstSuppressed = now;
    FLastSuppressed = now;
    return {false, std::nullopt};
  }
  FAllowance -= kCost;
  return {true, TakeSummary(now)};
}

std::optional<std::string> EventRateLimiter::DueSummary(Clock::time_point now) {
  std::lock_guard lock(FLock);
  if (FSuppressed == 0 || now - FLastSuppressed < kSummaryDelay) return std::nullopt;
  return TakeSummary(now);
}

void EventRateLimiter::Reset() {
  std::lock_guard lock(FLock);
  FAllowance = kFullAllowance;
  FLastRefill.reset();
  FSuppressed = 0;
}

std::optional<std::string> EventRateLimiter::TakeSummary(Clock::time_point now) {
  if (FSuppressed == 0) return std::nullopt;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(now - FFirstSuppressed).count();
  std::string summary = std::to_string(FSuppressed) +
                        " similar events were suppressed in the last " +
                        std::to_string(std::max<std::int64_t>(1, seconds)) + " s";
  FSuppressed = 0;
  return summary;
}

}  // namespace brindvel
