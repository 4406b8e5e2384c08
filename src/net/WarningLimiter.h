#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace brindvel {

// Lets a warning about one subject through at most once a minute. It remembers a bounded number
// of subjects, so that a flood of new ones (addresses, say) cannot make it grow: while it is full,
// warnings about subjects it does not hold are dropped. Safe from every thread.
class WarningLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kPeriod = std::chrono::minutes(1);
  static constexpr std::size_t kMaxSubjects = 1024;

  // Whether a warning about the subject may be written now; if so, the next one waits a period.
  bool Due(const std::string& subject, Clock::time_point now);

 private:
  std::mutex FLock;
  std::map<std::string, Clock::time_point> FLastWarned;
};

}  // namespace brindvel
