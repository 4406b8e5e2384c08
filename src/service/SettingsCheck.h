#pragma once

#include <ostream>

#include "platform/Platform.h"

namespace brindvel {

// --check-config: reads the settings and checks them as a start would (the same function decides)
// and writes every problem, one a line, with a last line that says whether the agent would start.
// Answers the exit code: 0 it would start (warnings or not), 1 a start would fail; with strict, 1
// for warnings too.
int CheckSettings(Registry& registry, std::ostream& out, bool strict = false);

}  // namespace brindvel
