/*
 * Answers the counter calls from a table of objects and counters whose values are read through a
 * ProcSnapshot. AddCounter resolves a path to an object, counter and instance and stores them in
 * the query; CollectQueryData takes a new reading for each of them; GetFormattedCounterValue turns
 * the last one or two readings into a number. FLock guards the handle maps and the next handle,
 * while each query has its own lock for its counters and readings. Queries are held by shared
 * pointer, so FLock need not be held while a query is collected.
 */
#include "platform/linux/LinuxCounterLibrary.h"

#include <algorithm>
#include <cstring>

#include "lib/AsciiCase.h"
#include "platform/linux/LinuxCounterPath.h"

namespace brindvel {
namespace {

constexpr std::uint32_t kFormatMask = pdh::kFmtDouble | pdh::kFmtLarge;

const ObjectDefinition* FindObject(const std::string& name) {
  for (const ObjectDefinition& object : CounterObjects()) {
    if (SameIgnoringAsciiCase(object.name, name)) return &object;
  }
  return nullptr;
}

const CounterDefinition* FindCounterDefinition(const ObjectDefinition& object,
                                               const std::string& name) {
  for (const CounterDefinition& counter : object.counters) {
    if (SameIgnoringAsciiCase(counter.name, name)) return &counter;
  }
  return nullptr;
}

// A run of zero-terminated names ended by an empty name.
std::string NameList(const std::vector<std::string>& names) {
  // The names "a" and "bc" give 6 characters: 2 and 3 with their zeros, then the closing zero. No
  // names at all give that closing zero alone.
  std::string list;
  for (const std::string& name : names) list += name + '\0';
  return list + '\0';
}

}  // namespace

LinuxCounterLibrary::LinuxCounterLibrary(SystemInfo& systemInfo, Volumes& volumes)
    : FSystemInfo(systemInfo), FVolumes(volumes) {}

// The shared pointer keeps the query alive for the caller after FLock is released, even when
// CloseQuery removes it from the map meanwhile.
std::shared_ptr<LinuxCounterLibrary::Query> LinuxCounterLibrary::FindQuery(PdhQueryHandle query) {
  std::lock_guard lock(FLock);
  const auto found = FQueries.find(query);
  return found == FQueries.end() ? nullptr : found->second;
}

std::optional<LinuxCounterLibrary::CounterRef> LinuxCounterLibrary::FindCounter(
    PdhCounterHandle counter) {
  std::lock_guard lock(FLock);
  const auto found = FCounters.find(counter);
  if (found == FCounters.end()) return std::nullopt;
  return found->second;
}

PdhStatus LinuxCounterLibrary::OpenQuery(PdhQueryHandle& query) {
  std::lock_guard lock(FLock);
  // Queries and counters draw from the same sequence, so a query's handle is not also given to a
  // counter.
  query = FNextHandle++;
  FQueries.emplace(query, std::make_shared<Query>());
  return pdh::kSuccess;
}

const std::vector<std::string>& LinuxCounterLibrary::InstanceView::Of(
    const ObjectDefinition& object) {
  // An object's instances are listed on its first use in a view and reused afterwards, so a batch
  // adding ten counters of one object lists them once.
  auto found = instances.find(&object);
  if (found == instances.end())
    found = instances.emplace(&object, object.instances(snapshot)).first;
  return found->second;
}

PdhStatus LinuxCounterLibrary::AddCounter(PdhQueryHandle query, const std::string& fullCounterPath,
                                          PdhCounterHandle& counter) {
  InstanceView view(FVolumes);
  return AddOne(query, fullCounterPath, counter, view);
}

std::vector<PdhStatus> LinuxCounterLibrary::AddCounters(
    PdhQueryHandle query, const std::vector<std::string>& fullCounterPaths,
    std::vector<PdhCounterHandle>& counters) {
  InstanceView view(FVolumes);
  std::vector<PdhStatus> statuses(fullCounterPaths.size());
  counters.assign(fullCounterPaths.size(), 0);
  for (std::size_t i = 0; i < fullCounterPaths.size(); ++i) {
    statuses[i] = AddOne(query, fullCounterPaths[i], counters[i], view);
  }
  return statuses;
}

PdhStatus LinuxCounterLibrary::AddOne(PdhQueryHandle query, const std::string& fullCounterPath,
                                      PdhCounterHandle& counter, InstanceView& view) {
  const std::shared_ptr<Query> target = FindQuery(query);
  if (!target) return pdh::kInvalidHandle;
  const auto path = ParseCounterPath(fullCounterPath);
  if (!path) return pdh::kCStatusBadCountername;
  // A path without a machine name means this computer, and the name is then not fetched.
  if (!path->machine.empty() && !SameIgnoringAsciiCase(path->machine, FSystemInfo.ComputerName())) {
    return pdh::kCStatusNoMachine;
  }
  const ObjectDefinition* object = FindObject(path->object);
  if (object == nullptr) return pdh::kCStatusNoObject;
  const CounterDefinition* definition = FindCounterDefinition(*object, path->counter);
  if (definition == nullptr) return pdh::kCStatusNoCounter;
  std::string instance;
  // An object with instances needs one in the path and an object without them refuses one; either
  // mismatch gives kCStatusNoInstance.
  if (object->instances) {
    if (!path->instance) return pdh::kCStatusNoInstance;
    const std::vector<std::string>& instances = view.Of(*object);
    const auto found = std::find_if(
        instances.begin(), instances.end(),
        [&](const std::string& name) { return SameIgnoringAsciiCase(name, *path->instance); });
    if (found == instances.end()) return pdh::kCStatusNoInstance;
    // Keeps the spelling from the system's list, not the path's, because this name is later handed
    // to the counter's read function.
    instance = *found;
  } else if (path->instance) {
    return pdh::kCStatusNoInstance;
  }

  // The query's lock is taken before FLock, as in CloseQuery; the opposite order in one of them
  // could deadlock.
  std::lock_guard queryLock(target->lock);
  std::lock_guard lock(FLock);
  // Without this second look, a counter added after CloseQuery had erased the query's handles
  // would stay in FCounters.
  if (!FQueries.contains(query)) return pdh::kInvalidHandle;  // closed meanwhile
  counter = FNextHandle++;
  target->counters.push_back({object, definition, instance, std::nullopt, std::nullopt, 0});
  target->handles.push_back(counter);
  // The index stays right because counters are only appended to a query, whereas a pointer to the
  // element could dangle when the vector grows.
  FCounters.emplace(counter, CounterRef{target, target->counters.size() - 1});
  return pdh::kSuccess;
}

PdhStatus LinuxCounterLibrary::CollectQueryData(PdhQueryHandle query) {
  const std::shared_ptr<Query> target = FindQuery(query);
  if (!target) return pdh::kInvalidHandle;
  std::lock_guard lock(target->lock);
  if (target->counters.empty()) return pdh::kNoData;
  // All counters of the query share one snapshot and one time. The clock is steady, so setting the
  // system time does not distort rates.
  ProcSnapshot snapshot(FVolumes);
  const auto now = std::chrono::steady_clock::now();
  for (Counter& counter : target->counters) {
    // A failed read leaves current empty, and the next collection moves that gap into previous.
    // Rates and percentages therefore come back only after two successful reads in a row, while a
    // raw value needs just one.
    counter.previous = counter.current;
    counter.current.reset();
    if (auto raw = counter.definition->read(snapshot, counter.instance)) {
      counter.current = Reading{*raw, now};
    }
    ++counter.collects;
  }
  return pdh::kSuccess;
}

std::optional<double> LinuxCounterLibrary::Formatted(const Counter& counter, PdhStatus& cstatus) {
  cstatus = pdh::kCStatusInvalidData;
  if (!counter.current) return std::nullopt;
  const Reading& now = *counter.current;
  if (counter.definition->kind == CounterKind::kRawValue) {
    cstatus = pdh::kCStatusValidData;
    return now.raw.value;
  }
  // After the first collection there is nothing to compare with, so the value stays invalid.
  if (!counter.previous) return std::nullopt;
  const Reading& before = *counter.previous;
  const double change = now.raw.value - before.raw.value;
  if (counter.definition->kind == CounterKind::kPercentOfBase) {
    const double baseChange = now.raw.base - before.raw.base;
    if (baseChange <= 0) return std::nullopt;
    cstatus = pdh::kCStatusValidData;
    // If the value goes from 200 to 250 while the base goes from 1000 to 1200, this is 100 * 50 /
    // 200 = 25 percent.
    return std::clamp(100.0 * change / baseChange, 0.0, 100.0);
  }
  const double seconds = std::chrono::duration<double>(now.time - before.time).count();
  if (seconds <= 0) return std::nullopt;
  cstatus = pdh::kCStatusValidData;
  // A rate per second: a rise of 300 over 2 seconds gives 150.
  return change / seconds;
}

PdhStatus LinuxCounterLibrary::GetFormattedCounterValue(PdhCounterHandle counter,
                                                        std::uint32_t format,
                                                        PdhCounterValue& value) {
  // A failed read leaves no value behind from an earlier one.
  value = PdhCounterValue{pdh::kCStatusInvalidData, 0, 0.0};
  const auto ref = FindCounter(counter);
  if (!ref) return pdh::kInvalidHandle;
  const std::uint32_t kind = format & kFormatMask;
  // Bits outside the mask are ignored, but exactly one of the two formats must be set; both
  // together match neither and are refused.
  if (kind != pdh::kFmtDouble && kind != pdh::kFmtLarge) return pdh::kInvalidArgument;
  // The reference holds the query itself, so a CloseQuery since the lookup does not take the
  // counter away. The lock keeps a collection from changing the readings meanwhile.
  std::lock_guard lock(ref->query->lock);
  PdhStatus cstatus = pdh::kCStatusInvalidData;
  const auto shown = Formatted(ref->query->counters[ref->index], cstatus);
  value.CStatus = cstatus;
  if (!shown) return pdh::kInvalidData;
  if (kind == pdh::kFmtLarge) {
    // The cast drops the fraction: 2.9 becomes 2.
    value.largeValue = static_cast<std::int64_t>(*shown);
  } else {
    value.doubleValue = *shown;
  }
  return pdh::kSuccess;
}

PdhStatus LinuxCounterLibrary::CloseQuery(PdhQueryHandle query) {
  const std::shared_ptr<Query> target = FindQuery(query);
  if (!target) return pdh::kInvalidHandle;
  // target is declared before the guard and so outlives it; the mutex still exists when it is
  // unlocked, even if the map held the only other pointer.
  std::lock_guard queryLock(target->lock);
  std::lock_guard lock(FLock);
  for (const PdhCounterHandle handle : target->handles) FCounters.erase(handle);
  FQueries.erase(query);
  return pdh::kSuccess;
}

PdhStatus LinuxCounterLibrary::EnumObjectItems(const std::string& objectName, char* counterList,
                                               std::uint32_t& counterListLength, char* instanceList,
                                               std::uint32_t& instanceListLength, std::uint32_t,
                                               std::uint32_t) {
  const ObjectDefinition* object = FindObject(objectName);
  if (object == nullptr) return pdh::kCStatusNoObject;
  std::vector<std::string> counterNames;
  for (const CounterDefinition& counter : object->counters) counterNames.emplace_back(counter.name);
  const std::string counters = NameList(counterNames);
  std::string instances;
  if (object->instances) {
    ProcSnapshot snapshot(FVolumes);
    instances = NameList(object->instances(snapshot));
  }
  // Both lengths are compared before they are overwritten with the sizes needed. An object without
  // instances needs no instance buffer and reports length 0; one that has instances but none at
  // present still needs 1 character.
  const bool countersFit = counterList != nullptr && counterListLength >= counters.size();
  const bool instancesFit =
      instances.empty() || (instanceList != nullptr && instanceListLength >= instances.size());
  counterListLength = static_cast<std::uint32_t>(counters.size());
  instanceListLength = static_cast<std::uint32_t>(instances.size());
  if (!countersFit || !instancesFit) return pdh::kMoreData;
  std::memcpy(counterList, counters.data(), counters.size());
  if (!instances.empty()) std::memcpy(instanceList, instances.data(), instances.size());
  return pdh::kSuccess;
}

}  // namespace brindvel
