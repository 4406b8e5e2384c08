#pragma once

#include <string>

#include "platform/Platform.h"
#include "shared/CounterBatch.h"

namespace brindvel {

// One counter of a plug-in, with its reading from the query that the plug-in's fetch shares among
// all its counters.
class TMuninPerfData {
 public:
  // counterPath has no machine part, such as \Memory\Committed Bytes.
  TMuninPerfData(EventSource& events, std::string counterPath, CounterReading reading);

  // The counter's value; 0 with an error event when it could not be added or has no valid value.
  double ReadValue();
  // The value with that many decimals, "." as separator, and without ".00" for whole values.
  std::string FormatValue(int decimals);

 private:
  EventSource& FEvents;
  const std::string FCounterPath;
  const CounterReading FReading;
};

// A plug-in value as Munin gets it: two decimals, "." as separator, ".00" cut from whole values.
std::string MuninValueText(double value, int decimals);

}  // namespace brindvel
