#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/LinuxProcSnapshot.h"

namespace brindvel {

// One raw reading of a counter: its value and, for counters measured against something else
// (busy time against all time), that base.
struct RawCounterValue {
  double value = 0;
  double base = 0;
};

// How two raw readings become the value shown.
enum class CounterKind {
  kRawValue,       // the newest value as read; valid after one collect
  kPercentOfBase,  // 100 × value change / base change, capped to 0..100; needs two collects
  kPerSecond,      // value change per second between two collects
};

struct CounterDefinition {
  std::string_view name;
  CounterKind kind;
  // Empty when the value cannot be read now (the source is missing, the instance has gone).
  std::function<std::optional<RawCounterValue>(ProcSnapshot&, const std::string& instance)> read;
};

struct ObjectDefinition {
  std::string_view name;
  // The instances there are now; empty for an object without instances.
  std::function<std::vector<std::string>(ProcSnapshot&)> instances;
  std::vector<CounterDefinition> counters;
};

// Every object that the counter library serves, with the names Windows gives them.
const std::vector<ObjectDefinition>& CounterObjects();

}  // namespace brindvel
