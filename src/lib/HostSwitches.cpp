/*
 * Goes through the arguments once and sets a flag for each known switch, passing over the rest.
 */
#include "lib/HostSwitches.h"

#include "lib/AsciiCase.h"

namespace brindvel {

HostSwitches ParseHostSwitches(const std::vector<std::string>& arguments) {
  HostSwitches switches;
  for (const std::string& argument : arguments) {
    if (argument.empty() || (argument.front() != '-' && argument.front() != '/')) continue;
    const std::string name = AsciiUpper(std::string_view(argument).substr(1));
    // A flag once set stays set, so order and repeats do not matter and several can be set
    // together.
    switches.install = switches.install || name == "INSTALL";
    switches.uninstall = switches.uninstall || name == "UNINSTALL";
    switches.silent = switches.silent || name == "SILENT";
  }
  return switches;
}

}  // namespace brindvel
