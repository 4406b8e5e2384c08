#pragma once

#include "platform/Platform.h"

namespace brindvel {

// The agent's own process from /proc/self: its stat line, its descriptors, and the system's start
// time in /proc/stat; the descriptor limit is the soft RLIMIT_NOFILE.
class LinuxOwnProcess final : public OwnProcess {
 public:
  std::optional<ProcessUsage> Usage() override;
};

}  // namespace brindvel
