#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The agent's own process: its times, memory counters and handle count, and its thread count from
// a Toolhelp snapshot of the processes. Windows sets no handle limit to report.
class Win32OwnProcess final : public OwnProcess {
 public:
  std::optional<ProcessUsage> Usage() override;
};

}  // namespace brindvel
