/*
 * Puts the machine part before a counter path: HOST and \Memory\X give \\HOST\Memory\X.
 */
#include "shared/ComputerName.h"

namespace brindvel {

std::string LocalComputerName(SystemInfo& system) {
  return system.ComputerName();
}

std::string FullCounterPath(SystemInfo& system, const std::string& counterPath) {
  return "\\\\" + LocalComputerName(system) + counterPath;
}

}  // namespace brindvel
