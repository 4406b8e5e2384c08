#pragma once

#include <string>
#include <vector>

namespace brindvel {

// True when an argument is "-" or "/" followed by the switch name, in any case.
bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name);

}  // namespace brindvel
