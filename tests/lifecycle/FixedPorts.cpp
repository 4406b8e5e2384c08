/*
 * Tells whether a port a test needs is already taken, by connecting to it, and whether the tests
 * run under CI.
 */
#include "FixedPorts.h"

#include <cstdlib>
#include <string_view>

#include "AgentProcess.h"

namespace brindvel::testing {

std::optional<int> BusyPort(std::initializer_list<int> ports) {
  for (const int port : ports) {
    if (Accepts(port)) return port;
  }
  return std::nullopt;
}

bool RunningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace brindvel::testing
