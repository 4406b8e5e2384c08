/*
 * Plays a counter library from scripts kept by full path, so that tests decide what adding,
 * collecting and reading give. Adding a path hands out a handle that points at its script; a read
 * then either steps through the script's readings or, for a rate counter, works from the number of
 * collects of its query. Queries and counters draw their handles from one rising sequence. Each
 * public method holds the one lock, and the private helpers rely on their caller holding it.
 */
#include "FakeCounterLibrary.h"

#include <cstring>

namespace brindvel::fakes {

PdhCounterValue Reading(double value, std::uint32_t cstatus) {
  PdhCounterValue reading;
  reading.CStatus = cstatus;
  reading.doubleValue = value;
  // The integer form loses the fraction: 2.9 gives 2.
  reading.largeValue = static_cast<std::int64_t>(value);
  return reading;
}

void FakeCounterLibrary::SetCounter(const std::string& fullPath,
                                    std::vector<PdhCounterValue> readings, PdhStatus addStatus) {
  std::lock_guard lock(FLock);
  // Replacing a script keeps its map node, so a handle added earlier stays valid and reads the new
  // script from its first reading.
  FScripts[fullPath] = Script{addStatus, std::move(readings), 0, {}};
}

void FakeCounterLibrary::SetRateCounter(const std::string& fullPath, std::vector<double> counts) {
  std::lock_guard lock(FLock);
  // Non-empty counts are what mark a script as a rate counter; with an empty list it reads as a
  // counter without readings, giving invalid data.
  FScripts[fullPath] = Script{pdh::kSuccess, {}, 0, std::move(counts)};
}

void FakeCounterLibrary::SetEnglishCounter(const std::string& fullPath,
                                           std::vector<PdhCounterValue> readings) {
  std::lock_guard lock(FLock);
  FEnglishScripts[fullPath] = Script{pdh::kSuccess, std::move(readings), 0, {}};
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

std::vector<std::string> FakeCounterLibrary::EnglishAddedPaths() const {
  std::lock_guard lock(FLock);
  return FEnglishAdded;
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
  // A failed open leaves the caller's handle as it was and is not counted in OpenQueries.
  if (openStatus != pdh::kSuccess) return openStatus;
  query = FNextHandle++;
  ++FOpenQueries;
  return pdh::kSuccess;
}

// unknownStatus answers for a path without script, which differs between the two additions. A path
// added twice gets two handles on one script, so reads through either move the same position.
PdhStatus FakeCounterLibrary::AddScripted(std::map<std::string, Script>& scripts,
                                          const std::string& fullCounterPath,
                                          PdhStatus unknownStatus, PdhCounterHandle& counter) {
  const auto script = scripts.find(fullCounterPath);
  if (script == scripts.end()) return unknownStatus;
  if (script->second.addStatus != pdh::kSuccess) return script->second.addStatus;
  counter = FNextHandle++;
  FCounters[counter] = &script->second;
  return pdh::kSuccess;
}

PdhStatus FakeCounterLibrary::AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                                         PdhCounterHandle& counter) {
  std::lock_guard lock(FLock);
  // Recorded before the lookup, so AddedPaths also shows the additions that failed.
  FAdded.push_back(fullCounterPath);
  const PdhStatus status = AddScripted(FScripts, fullCounterPath, pdh::kCStatusNoObject, counter);
  // RateReading looks the query up with at(), which throws for a counter without this entry.
  if (status == pdh::kSuccess) FCounterQueries[counter] = query;
  return status;
}

// The query is not kept: only rate readings need it, and SetEnglishCounter makes no rate counters.
PdhStatus FakeCounterLibrary::AddEnglishCounter(PdhQueryHandle, const std::string& fullCounterPath,
                                                PdhCounterHandle& counter) {
  std::lock_guard lock(FLock);
  FEnglishAdded.push_back(fullCounterPath);
  return AddScripted(FEnglishScripts, fullCounterPath, pdh::kCStatusNoCounter, counter);
}

PdhStatus FakeCounterLibrary::CollectQueryData(PdhQueryHandle query) {
  std::lock_guard lock(FLock);
  ++FCollects;
  // Counted even when collectStatus is a failure, so a failed collect moves rate counters on as
  // well.
  ++FQueryCollects[query];
  return collectStatus;
}

PdhStatus FakeCounterLibrary::GetFormattedCounterValue(PdhCounterHandle counter, std::uint32_t,
                                                       PdhCounterValue& value) {
  std::lock_guard lock(FLock);
  const auto found = FCounters.find(counter);
  if (found == FCounters.end()) return pdh::kInvalidHandle;
  // Comes before the script is touched, so a failing format call uses up no reading.
  if (formatStatus != pdh::kSuccess) return formatStatus;
  Script& script = *found->second;
  if (!script.rateCounts.empty()) {
    value = RateReading(script, counter);
  } else if (script.readings.empty()) {
    value.CStatus = pdh::kCStatusInvalidData;
  } else {
    // With two readings, successive reads take indexes 0, 1, 1 and so on.
    value = script.readings[std::min(script.next, script.readings.size() - 1)];
    ++script.next;
  }
  return IsValidData(value) ? pdh::kSuccess : pdh::kInvalidData;
}

PdhCounterValue FakeCounterLibrary::RateReading(const Script& script,
                                                PdhCounterHandle counter) const {
  const auto collects = FQueryCollects.find(FCounterQueries.at(counter));
  const std::size_t n = collects == FQueryCollects.end() ? 0 : collects->second;
  if (n < 2) return Reading(0, pdh::kCStatusInvalidData);
  const auto count = [&script](std::size_t i) {
    return script.rateCounts[std::min(i, script.rateCounts.size() - 1)];
  };
  // With counts 10 and 25, the second collect gives 25 - 10 = 15; from the third on both indexes
  // stop at the last count and the value is 0.
  return Reading(count(n - 1) - count(n - 2));
}

PdhStatus FakeCounterLibrary::CloseQuery(PdhQueryHandle query) {
  std::lock_guard lock(FLock);
  --FOpenQueries;
  // Without its collects, a rate counter of this query reads as invalid data again.
  FQueryCollects.erase(query);
  return pdh::kSuccess;
}

PdhStatus FakeCounterLibrary::EnumObjectItems(const std::string& objectName, char* counterList,
                                              std::uint32_t& counterListLength, char* instanceList,
                                              std::uint32_t& instanceListLength, std::uint32_t,
                                              std::uint32_t) {
  std::lock_guard lock(FLock);
  const auto found = FInstances.find(objectName);
  if (found == FInstances.end()) return pdh::kCStatusNoObject;
  // try_emplace keeps the list of the first enumeration, so a later SetInstances stays unseen
  // until RefreshObjects clears the cache.
  const std::vector<std::string>& seen =
      cachesInstances ? FCachedInstances.try_emplace(objectName, found->second).first->second
                      : found->second;
  std::string instances;
  // Each name ends with a zero and one more zero ends the list: "a" and "b" take 5 characters, an
  // empty list takes 1.
  for (const std::string& name : seen) instances += name + '\0';
  instances += '\0';
  // The length is given because the constructor would otherwise stop at the first zero.
  const std::string counters("Fake Counter\0\0", 14);
  const bool sizing = counterList == nullptr && instanceList == nullptr;
  if (sizing || counterListLength < counters.size() || instanceListLength < instances.size()) {
    counterListLength = static_cast<std::uint32_t>(counters.size());
    instanceListLength = static_cast<std::uint32_t>(instances.size());
    // Runs with the lock held, so the callback must change the list it is given and not call this
    // object. A longer list makes the next call answer kMoreData again, unless the instances are
    // cached.
    if (sizing && afterSizing) afterSizing(found->second);
    return pdh::kMoreData;
  }
  std::memcpy(counterList, counters.data(), counters.size());
  std::memcpy(instanceList, instances.data(), instances.size());
  return pdh::kSuccess;
}

PdhStatus FakeCounterLibrary::RefreshObjects() {
  std::lock_guard lock(FLock);
  ++FRefreshes;
  FCachedInstances.clear();
  return pdh::kSuccess;
}

int FakeCounterLibrary::Refreshes() const {
  std::lock_guard lock(FLock);
  return FRefreshes;
}

}  // namespace brindvel::fakes
