#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// One counter of a plug-in, read once: a query of its own with two collects 200 ms apart, so rate
// counters get their interval.
class TMuninPerfData {
 public:
  // counterPath has no machine part, such as \Memory\Committed Bytes.
  TMuninPerfData(Platform& platform, std::string counterPath);

  // The counter's value; 0 with an error event when it cannot be added or has no valid value.
  double ReadValue();
  // The value with that many decimals, "." as separator, and without ".00" for whole values.
  std::string FormatValue(int decimals);

 private:
  Platform& FPlatform;
  const std::string FCounterPath;
};

}  // namespace brindvel
