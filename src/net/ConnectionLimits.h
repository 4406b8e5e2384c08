#pragma once

#include <chrono>
#include <cstddef>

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
};

}  // namespace brindvel
