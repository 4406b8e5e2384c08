#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// A counter value between its two collects. Its query stays open until the value is read; a value
// dropped unread instead (the agent stops, or its reply is no longer wanted) closes the query as it
// goes.
class PendingCounterValue {
 public:
  PendingCounterValue(CounterLibrary& counters, std::string counterPath);
  ~PendingCounterValue();
  PendingCounterValue(const PendingCounterValue&) = delete;
  PendingCounterValue& operator=(const PendingCounterValue&) = delete;

  // Closes the query and tells how that went.
  PdhStatus Close();
  // Closes a query still open without a word about it.
  void Abandon();

  const std::string counterPath;
  PdhQueryHandle query = 0;
  PdhCounterHandle counter = 0;
  // A query that never opened has nothing to close.
  bool queryOpen = false;

 private:
  CounterLibrary& FCounters;
};

}  // namespace brindvel
