#pragma once

#include "platform/Platform.h"

namespace brindvel {

// Running processes from a Toolhelp snapshot, each named by the file name of its image's full path
// where the process can be opened for it, by the snapshot's executable name otherwise.
class Win32ProcessList final : public ProcessList {
 public:
  bool RunningExecutableNames(std::vector<std::string>& names) override;
};

}  // namespace brindvel
