#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Running processes from /proc: the executable's path where the kernel shows it, the command name
// otherwise (kernel threads, or processes of other users that this one may not look into).
class LinuxProcessList final : public ProcessList {
 public:
  bool RunningExecutables(std::vector<std::string>& executables) override;
};

}  // namespace brindvel
