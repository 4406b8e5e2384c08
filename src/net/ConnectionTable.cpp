#include "net/ConnectionTable.h"

namespace brindvel {

std::optional<ConnectionTable::Id> ConnectionTable::Add(Clock::time_point now, std::size_t cap,
                                                        Id& id) {
  std::lock_guard lock(FLock);
  std::optional<Id> evicted;
  if (cap != 0 && FConnections.size() >= cap) {
    // The oldest waiting one first; the order of the map breaks ties in favour of the oldest id.
    const Activity* chosen = nullptr;
    for (const auto& [candidate, activity] : FConnections) {
      const bool better = chosen == nullptr || (activity.waiting && !chosen->waiting) ||
                          (activity.waiting == chosen->waiting && activity.since < chosen->since);
      if (better) {
        chosen = &activity;
        evicted = candidate;
      }
    }
    FConnections.erase(*evicted);
  }
  id = FNextId++;
  FConnections.emplace(id, Activity{now, true});
  return evicted;
}

void ConnectionTable::Remove(Id id) {
  std::lock_guard lock(FLock);
  FConnections.erase(id);
}

void ConnectionTable::Waiting(Id id, Clock::time_point now) {
  std::lock_guard lock(FLock);
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    found->second = {now, true};
  }
}

void ConnectionTable::Answering(Id id) {
  std::lock_guard lock(FLock);
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    found->second.waiting = false;
  }
}

std::vector<ConnectionTable::Id> ConnectionTable::IdleLongerThan(Clock::duration timeout,
                                                                 Clock::time_point now) const {
  std::lock_guard lock(FLock);
  std::vector<Id> idle;
  for (const auto& [id, activity] : FConnections) {
    if (activity.waiting && now - activity.since >= timeout) idle.push_back(id);
  }
  return idle;
}

std::size_t ConnectionTable::Size() const {
  std::lock_guard lock(FLock);
  return FConnections.size();
}

}  // namespace brindvel
