#pragma once

#include <atomic>
#include <cstdint>

namespace brindvel {

// What happened to the connections of one listening port, counted by its listener and read by any
// thread (the metrics scrape).
struct ConnectionCounters {
  std::atomic<std::uint16_t> port{0};  // the bound port; 0 while the server is closed
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::uint64_t> refused{0};               // by the allow list
  std::atomic<std::uint64_t> evicted{0};               // to make room at the connection cap
  std::atomic<std::uint64_t> timedOut{0};              // idle for too long
  std::atomic<std::uint64_t> tlsHandshakeFailures{0};  // on a port that speaks TLS
  std::atomic<std::int64_t> open{0};
};

}  // namespace brindvel
