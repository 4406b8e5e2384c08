/*
 * Keeps one entry per open connection, all under one lock: its peer, when its latest wait began
 * and whether it is waiting now. Add enters it as waiting, and Answering and Waiting switch it
 * until Remove or an eviction takes it out. The lists returned are copies, so an id may be gone
 * when the caller acts; Remove's result tells.
 */
#include "net/ConnectionTable.h"

namespace brindvel {

ConnectionTable::Added ConnectionTable::Add(Clock::time_point now, std::size_t cap,
                                            const asio::ip::address& peer) {
  std::lock_guard lock(FLock);
  std::optional<Id> evicted;
  if (cap != 0 && FConnections.size() >= cap) {
    // The oldest waiting one first; the order of the map breaks ties in favour of the oldest id.
    const Activity* chosen = nullptr;
    for (const auto& [candidate, activity] : FConnections) {
      // With 1 answering since second 1, 2 waiting since 5 and 3 waiting since 3, the choice moves
      // from 1 to 2 (waiting), then to 3 (earlier).
      const bool better = chosen == nullptr || (activity.waiting && !chosen->waiting) ||
                          (activity.waiting == chosen->waiting && activity.since < chosen->since);
      if (better) {
        chosen = &activity;
        evicted = candidate;
      }
    }
    FConnections.erase(*evicted);
  }
  // Ids count up, so a late call for an ended connection does not touch a newer one.
  const Id id = FNextId++;
  FConnections.emplace(id, Activity{now, true, peer});
  if (FOpen != nullptr) *FOpen = static_cast<std::int64_t>(FConnections.size());
  return {id, evicted};
}

bool ConnectionTable::Remove(Id id) {
  std::lock_guard lock(FLock);
  const bool removed = FConnections.erase(id) != 0;
  if (FOpen != nullptr) *FOpen = static_cast<std::int64_t>(FConnections.size());
  return removed;
}

void ConnectionTable::Waiting(Id id, Clock::time_point now) {
  std::lock_guard lock(FLock);
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    found->second.since = now;
    found->second.waiting = true;
  }
}

void ConnectionTable::Answering(Id id) {
  std::lock_guard lock(FLock);
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    // The start of the last wait stays, to rank the connection when all are being answered.
    found->second.waiting = false;
  }
}

std::vector<ConnectionTable::Id> ConnectionTable::IdleLongerThan(Clock::duration timeout,
                                                                 Clock::time_point now) const {
  std::lock_guard lock(FLock);
  std::vector<Id> idle;
  for (const auto& [id, activity] : FConnections) {
    // Waiting since second 100 with a time-out of 60, a connection is listed from second 160 on.
    if (activity.waiting && now - activity.since >= timeout) idle.push_back(id);
  }
  return idle;
}

std::vector<std::pair<ConnectionTable::Id, asio::ip::address>> ConnectionTable::Peers() const {
  std::lock_guard lock(FLock);
  std::vector<std::pair<Id, asio::ip::address>> peers;
  for (const auto& [id, activity] : FConnections) peers.emplace_back(id, activity.peer);
  return peers;
}

void ConnectionTable::CountOpenIn(std::atomic<std::int64_t>& open) {
  std::lock_guard lock(FLock);
  FOpen = &open;
  open = static_cast<std::int64_t>(FConnections.size());
}

}  // namespace brindvel
