#pragma once

#include <atomic>
#include <cstdint>

namespace brindvel {

// The sampler's up time, commit limit and committed bytes as its last tick left them, published
// for readers on other threads (the metrics scrape) without waiting for the sampler's thread.
class SampledValues {
 public:
  void Publish(std::int64_t uptime, std::int64_t commitLimit, std::int64_t committedBytes) {
    FUptime.store(uptime, std::memory_order_relaxed);
    FCommitLimit.store(commitLimit, std::memory_order_relaxed);
    FCommittedBytes.store(committedBytes, std::memory_order_relaxed);
  }
  std::int64_t Uptime() const { return FUptime.load(std::memory_order_relaxed); }
  std::int64_t CommitLimit() const { return FCommitLimit.load(std::memory_order_relaxed); }
  std::int64_t CommittedBytes() const { return FCommittedBytes.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> FUptime{0};
  std::atomic<std::int64_t> FCommitLimit{0};
  std::atomic<std::int64_t> FCommittedBytes{0};
};

}  // namespace brindvel
