#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace brindvel {

// The most recent samples of one measurement in a ring of fixed size. Negative numbers are
// markers: -1 is a slot without a sample (and an average without samples), -2 a position outside
// the ring. The sampler adds on the main thread while Munin threads average, so one lock keeps
// every Add apart from every Get and whole Average pass.
class TCircularBuffer {
 public:
  explicit TCircularBuffer(std::int32_t capacity);

  void Add(std::int32_t value);
  // Position 0 is the newest sample.
  std::int32_t Get(std::int32_t position) const;
  // Integer mean, truncated, of the non-negative samples among the count newest positions.
  std::int32_t Average(std::int32_t count) const;

 private:
  std::int32_t GetLocked(std::int32_t position) const;

  mutable std::mutex FLock;
  std::vector<std::int32_t> FItems;
  std::int32_t FWriteIndex = 0;
  const std::int32_t FCapacity;
};

}  // namespace brindvel
