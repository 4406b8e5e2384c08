#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace brindvel::bench {

// The value at the given share (0.5 the median, 0.99 the 99th percentile) of the sorted values,
// by nearest rank; 0 when there are none.
inline double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace brindvel::bench
