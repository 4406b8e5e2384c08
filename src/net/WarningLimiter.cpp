/*
 * Limits repeated warnings by remembering when each subject last got through.
 */
#include "net/WarningLimiter.h"

#include <iterator>

namespace brindvel {

bool WarningLimiter::Due(const std::string& subject, Clock::time_point now) {
  std::lock_guard lock(FLock);
  if (const auto found = FLastWarned.find(subject); found != FLastWarned.end()) {
    // A refusal leaves the stored time alone: of warnings at 0, 30 and 60 seconds, the first and
    // last pass.
    if (now - found->second < kPeriod) return false;
    found->second = now;
    return true;
  }
  // Expired subjects are swept out only when the table is full.
  if (FLastWarned.size() >= kMaxSubjects) {
    for (auto entry = FLastWarned.begin(); entry != FLastWarned.end();) {
      entry = now - entry->second >= kPeriod ? FLastWarned.erase(entry) : std::next(entry);
    }
    if (FLastWarned.size() >= kMaxSubjects) return false;
  }
  FLastWarned.emplace(subject, now);
  return true;
}

}  // namespace brindvel
