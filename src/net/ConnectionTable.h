#pragma once

#include <asio/ip/address.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace brindvel {

// The open connections of one server and how long each has waited for its client: the ones idle
// too long, and the one to close to make room at the cap. A connection that is being answered is
// not idle. Safe from every thread.
class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  struct Added {
    Id id;
    // At the cap, the connection to close to make room: the one idle the longest, else (all
    // being answered) the one answered the longest.
    std::optional<Id> evicted;
  };
  // A new connection, waiting for its client. The peer's address is kept, so that a new allow
  // list can be checked against it.
  Added Add(Clock::time_point now, std::size_t cap, const asio::ip::address& peer = {});
  // False when the connection was not (or no longer) in the table.
  bool Remove(Id id);
  // From now the connection waits for its client (a reply was sent, or some bytes came).
  void Waiting(Id id, Clock::time_point now);
  // The connection is being answered: not idle until it waits again.
  void Answering(Id id);
  // The connections that have waited for their client longer than the time-out.
  std::vector<Id> IdleLongerThan(Clock::duration timeout, Clock::time_point now) const;
  std::vector<std::pair<Id, asio::ip::address>> Peers() const;
  // Keeps the number of connections in the table there from now on.
  void CountOpenIn(std::atomic<std::int64_t>& open);

 private:
  struct Activity {
    Clock::time_point since;
    bool waiting;
    asio::ip::address peer;
  };

  mutable std::mutex FLock;
  std::map<Id, Activity> FConnections;
  Id FNextId = 0;
  std::atomic<std::int64_t>* FOpen = nullptr;
};

}  // namespace brindvel
