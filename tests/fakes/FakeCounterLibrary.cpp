#include "FakeCounterLibrary.h"

#include <cstring>

namespace brindvel::fakes {

PdhCounterValue Reading(double value, std::uint32_t cstatus) {
  PdhCounterValue reading;
  reading.CStatus = cstatus;
  reading.doubleValue = value;
  reading.largeValue = static_cast<std::int64_t>(value);
  return reading;
}

void FakeCounterLibrary::SetCounter(const std::string& fullPath,
                                    std::vector<PdhCounterValue> readings, PdhStatus addStatus) {
  std::lock_guard lock(FLock);
  FScripts[fullPath] = Script{addStatus, std::move(readings), 0};
}

void FakeCounterLibrary::SetInstances(const std::string& objectName,
                                      std::vector<std::string> instances) {
  std::lock_guard lock(FLock);
  FInstances[objectName] = std::move(instances);
}

std::vector<std::string> FakeCounterLibrary::AddedPaths() const {
  std::lock_guard lock(FLock);
  return FAdded;
}

int FakeCounterLibrary::OpenQueries() const {
  std::lock_guard lock(FLock);
  return FOpenQueries;
}

int FakeCounterLibrary::Collects() const {
  std::lock_guard lock(FLock);
  return FCollects;
}

PdhStatus FakeCounterLibrary::OpenQuery(PdhQueryHandle& query) {
  std::lock_guard lock(FLock);
  if (openStatus != pdh::kSuccess) return openStatus;
  query = FNextHandle++;
  ++FOpenQueries;
  return pdh::kSuccess;
}

PdhStatus FakeCounterLibrary::AddCounter(PdhQueryHandle, const std::string& fullCounterPath,
                                         PdhCounterHandle& counter) {
  std::lock_guard lock(FLock);
  FAdded.push_back(fullCounterPath);
  const auto script = FScripts.find(fullCounterPath);
  if (script == FScripts.end()) return pdh::kCStatusNoObject;
  if (script->second.addStatus != pdh::kSuccess) return script->second.addStatus;
  counter = FNextHandle++;
  FCounters[counter] = fullCounterPath;
  return pdh::kSuccess;
}

PdhStatus FakeCounterLibrary::CollectQueryData(PdhQueryHandle) {
  std::lock_guard lock(FLock);
  ++FCollects;
  return collectStatus;
}

PdhStatus FakeCounterLibrary::GetFormattedCounterValue(PdhCounterHandle counter, std::uint32_t,
                                                       PdhCounterValue& value) {
  std::lock_guard lock(FLock);
  const auto path = FCounters.find(counter);
  if (path == FCounters.end()) {
    value.CStatus = pdh::kCStatusInvalidData;
    return pdh::kInvalidHandle;
  }
  Script& script = FScripts[path->second];
  if (script.readings.empty()) {
    value.CStatus = pdh::kCStatusInvalidData;
  } else {
    value = script.readings[std::min(script.next, script.readings.size() - 1)];
    ++script.next;
  }
  return formatStatus;
}

PdhStatus FakeCounterLibrary::CloseQuery(PdhQueryHandle) {
  std::lock_guard lock(FLock);
  --FOpenQueries;
  return pdh::kSuccess;
}

PdhStatus FakeCounterLibrary::EnumObjectItems(const std::string& objectName, char* counterList,
                                              std::uint32_t& counterListLength, char* instanceList,
                                              std::uint32_t& instanceListLength, std::uint32_t,
                                              std::uint32_t) {
  std::lock_guard lock(FLock);
  const auto found = FInstances.find(objectName);
  if (found == FInstances.end()) return pdh::kCStatusNoObject;
  std::string instances;
  for (const std::string& name : found->second) instances += name + '\0';
  instances += '\0';
  const std::string counters("Fake Counter\0\0", 14);
  const bool sizing = counterList == nullptr && instanceList == nullptr;
  if (sizing || counterListLength < counters.size() || instanceListLength < instances.size()) {
    counterListLength = static_cast<std::uint32_t>(counters.size());
    instanceListLength = static_cast<std::uint32_t>(instances.size());
    return pdh::kMoreData;
  }
  std::memcpy(counterList, counters.data(), counters.size());
  std::memcpy(instanceList, instances.data(), instances.size());
  return pdh::kSuccess;
}

}  // namespace brindvel::fakes
