#pragma once

#include <ostream>
#include <string>

#include "lib/CommandLine.h"
#include "platform/Platform.h"

namespace brindvel {

// The local tester: one numbered request or Munin command line answered as the port answers it,
// through the port's own path, with no port open. The agent starts with its ports closed, waits
// for its first tick (when the request port would open), asks, writes the answer's bytes to out
// and stops. Returns 0 for an answer, 1 for an error answer or settings that fail the start.
int AskLocally(Platform& platform, CommandLine::Port port, const std::string& question,
               std::ostream& out);

}  // namespace brindvel
