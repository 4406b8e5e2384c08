// Counter paths as checkers and plug-in files give them (request 8, Munin plug-ins), taken apart
// by the Linux counter library. A path it accepts, put together again, reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/LinuxCounterPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts =
      brindvel::ParseCounterPath(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parts) return 0;
  if (parts->object.empty() || parts->counter.empty()) std::abort();
  std::string path = parts->machine.empty() ? "" : "\\\\" + parts->machine;
  path += "\\" + parts->object;
  if (parts->instance) path += "(" + *parts->instance + ")";
  path += "\\" + parts->counter;
  const auto again = brindvel::ParseCounterPath(path);
  if (!again || again->machine != parts->machine || again->object != parts->object ||
      again->instance != parts->instance || again->counter != parts->counter) {
    std::abort();
  }
  return 0;
}
