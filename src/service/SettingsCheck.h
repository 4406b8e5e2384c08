#pragma once

#include <ostream>

#include "platform/Platform.h"

namespace brindvel {

// --check-config: reads the settings as a start would and writes every problem, one a line, with
// a last line that says whether the agent would start. Answers the exit code: 0 it would start
// (warnings or not), 1 a start would fail.
int CheckSettings(Registry& registry, std::ostream& out);

}  // namespace brindvel
