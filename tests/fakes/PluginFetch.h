#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace brindvel::fakes {

// One plug-in's fetch run whole: its first collect, the wait slept on the platform's clock, the
// second collect and its value lines. The Munin session runs the same halves around a loop timer.
std::string FetchPluginValues(Platform& platform, const std::string& basePath,
                              const std::string& name, std::uint32_t maxFileBytes);

}  // namespace brindvel::fakes
