#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Running processes from a Toolhelp snapshot, each with the full path of its image where the
// process can be opened for it.
class Win32ProcessList final : public ProcessList {
 public:
  bool RunningExecutables(std::vector<std::string>& executables) override;
};

}  // namespace brindvel
