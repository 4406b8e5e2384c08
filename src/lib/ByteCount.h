#pragma once

#include <cstdint>
#include <limits>

namespace brindvel {

// count × unit bytes as a signed 64-bit number; the largest one when the product does not fit (a
// network or FUSE mount may report exabytes of blocks).
inline std::int64_t SaturatedByteCount(std::uint64_t count, std::uint64_t unit) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(count, unit, &product) || product > static_cast<std::uint64_t>(kMax))
    return kMax;
  return static_cast<std::int64_t>(product);
}

}  // namespace brindvel
