#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// The name of this computer, asked anew on every call.
std::string LocalComputerName(SystemInfo& system);

// The path under which a counter is added: "\\" + computer name + counter path.
std::string FullCounterPath(SystemInfo& system, const std::string& counterPath);

}  // namespace brindvel
