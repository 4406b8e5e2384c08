#pragma once

#include <string>
#include <vector>

namespace brindvel {

struct HostSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
};

// The switches INSTALL, UNINSTALL and SILENT: "-" or "/" and the name, in any case.
HostSwitches ParseHostSwitches(const std::vector<std::string>& arguments);

}  // namespace brindvel
