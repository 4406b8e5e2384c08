#include "platform/linux/LinuxCounterObjects.h"

namespace brindvel {
namespace {

constexpr std::string_view kTotalInstance = "_Total";

// Processor instances: 0 to N-1 from the lines cpu0 ... of /proc/stat, and _Total from "cpu".
std::vector<std::string> ProcessorInstances(ProcSnapshot& snapshot) {
  std::vector<std::string> instances;
  for (const CpuTimes& times : snapshot.Processors()) {
    if (times.name != "cpu") instances.push_back(times.name.substr(3));
  }
  instances.emplace_back(kTotalInstance);
  return instances;
}

const CpuTimes* ProcessorTimes(ProcSnapshot& snapshot, const std::string& instance) {
  const std::string line = instance == kTotalInstance ? "cpu" : "cpu" + instance;
  for (const CpuTimes& times : snapshot.Processors()) {
    if (times.name == line) return &times;
  }
  return nullptr;
}

std::optional<RawCounterValue> Value(std::optional<double> value) {
  if (!value) return std::nullopt;
  return RawCounterValue{*value, 0};
}

std::vector<ObjectDefinition> MakeObjects() {
  std::vector<ObjectDefinition> objects;
  objects.push_back(
      {"Processor",
       ProcessorInstances,
       {{"% Processor Time", CounterKind::kPercentOfBase,
         [](ProcSnapshot& snapshot, const std::string& instance) -> std::optional<RawCounterValue> {
           const CpuTimes* times = ProcessorTimes(snapshot, instance);
           if (times == nullptr) return std::nullopt;
           return RawCounterValue{times->busy, times->total};
         }}}});
  objects.push_back(
      {"System",
       nullptr,
       {{"System Up Time", CounterKind::kRawValue,
         [](ProcSnapshot& snapshot, const std::string&) { return Value(snapshot.Uptime()); }}}});
  objects.push_back(
      {"Memory",
       nullptr,
       {{"Commit Limit", CounterKind::kRawValue,
         [](ProcSnapshot& snapshot, const std::string&) {
           return Value(snapshot.MemoryBytes("CommitLimit"));
         }},
        {"Committed Bytes", CounterKind::kRawValue, [](ProcSnapshot& snapshot, const std::string&) {
           return Value(snapshot.MemoryBytes("Committed_AS"));
         }}}});
  return objects;
}

}  // namespace

const std::vector<ObjectDefinition>& CounterObjects() {
  static const std::vector<ObjectDefinition> objects = MakeObjects();
  return objects;
}

}  // namespace brindvel
