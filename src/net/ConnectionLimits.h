#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "net/AllowedHosts.h"

namespace brindvel {

// What a server lets its clients hold. The defaults are those of a server without limits; the
// service sets its own from the settings.
struct ConnectionLimits {
  // A connection on which the client sends nothing for this long is closed; 0 never.
  std::chrono::seconds idleTimeout{0};
  // Open connections per port; at the cap a new one closes the one idle the longest. 0 no cap.
  std::size_t maxConnections = 0;
  AllowedHosts allowedHosts;
  // The output that all clients of the agent's servers may leave unread together; past it the
  // connection holding the most is closed. 0 no bound.
  std::size_t maxOutputBytes = 0;
  // The local addresses the port binds, in place of the server's own choice; empty: the server's.
  std::vector<asio::ip::address> listenAddresses{};
};

}  // namespace brindvel
