#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Running processes from /proc: the file name of the executable's path where the kernel shows it,
// the command name otherwise (kernel threads, or processes of other users that this one may not
// look into).
class LinuxProcessList final : public ProcessList {
 public:
  bool RunningExecutableNames(std::vector<std::string>& names) override;
};

}  // namespace brindvel
