#pragma once

#include <string>

#include "platform/Platform.h"

namespace brindvel {

// The counters the sampler reads on every tick, by path.
struct StandingCounterPaths {
  std::string cpu;
  std::string uptime;
  std::string commitLimit;
  std::string committedBytes;
};

// The paths for the system's version from the definitions file beside the executable, in the
// section of the system's language (four upper-case hexadecimal digits, such as 0409); each path
// the file lacks is the English default.
StandingCounterPaths ChooseCounterPaths(Platform& platform, const std::string& languageCode);

}  // namespace brindvel
