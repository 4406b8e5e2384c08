#pragma once

#include <string>
#include <utility>

#include "platform/Platform.h"
#include "shared/CounterQuery.h"

namespace brindvel {

// A counter value between its two collects. Its query stays open until the value is read; a value
// dropped unread instead (the agent stops, or its reply is no longer wanted) closes the query as it
// goes.
struct PendingCounterValue {
  PendingCounterValue(CounterLibrary& counters, std::string path)
      : counterPath(std::move(path)), query(counters) {}

  const std::string counterPath;
  CounterQuery query;
  PdhCounterHandle counter = 0;
};

}  // namespace brindvel
