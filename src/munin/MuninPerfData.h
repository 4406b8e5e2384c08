#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// One counter of a plug-in, read once within the query that the plug-in's fetch shares among
// all its counters.
class TMuninPerfData {
 public:
  // counterPath has no machine part, such as \Memory\Committed Bytes.
  TMuninPerfData(Platform& platform, std::string counterPath);

  // Adds the counter to the open query; without one (opened false) it cannot be added either.
  void AddTo(PdhQueryHandle query, bool opened);
  bool Added() const { return FAdded; }
  // After the query's collects: the counter's value; 0 with an error event when it could not be
  // added or has no valid value.
  double ReadValue();
  // The value with that many decimals, "." as separator, and without ".00" for whole values.
  std::string FormatValue(int decimals);

 private:
  Platform& FPlatform;
  const std::string FCounterPath;
  PdhCounterHandle FCounter = 0;
  bool FAdded = false;
};

// A plug-in value as Munin gets it: two decimals, "." as separator, ".00" cut from whole values.
std::string MuninValueText(double value, int decimals);

}  // namespace brindvel
