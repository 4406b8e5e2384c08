#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace brindvel::bench {

// Drives a request port as checkers do: for every request a new connection to 127.0.0.1, one
// send, one reply, close; or, kept alive, one connection per client that carries every request.
// Several clients run at once, each cycling through the requests.
struct LoadResult {
  std::uint64_t requests = 0;
  std::uint64_t failures = 0;  // no connection, no reply within a second, or an error reply
  double seconds = 0;
  double RequestsPerSecond() const { return seconds > 0 ? requests / seconds : 0; }
};

enum class Connections { kPerRequest, kKeptAlive };

LoadResult RunLoad(std::uint16_t port, const std::vector<std::string>& requests, int clients,
                   std::chrono::milliseconds duration,
                   Connections connections = Connections::kPerRequest);

}  // namespace brindvel::bench
