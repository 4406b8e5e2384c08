// Bytes from an agent as check_brindvel reads them: the first byte picks the variable and its
// parameters, the rest is the reply to every request of the check. Every reply must end in one
// line with a state, and never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checker/Checks.h"

using namespace brindvel::checker;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  struct Setup {
    Variable variable;
    const char* params;
  };
  static const Setup kSetups[] = {
      {Variable::kClientVersion, "1.0.0.0"},
      {Variable::kCpuLoad, "5,80,90,15,70,80"},
      {Variable::kUptime, "hours"},
      {Variable::kUsedDiskSpace, "C"},
      {Variable::kMemUse, nullptr},
      {Variable::kServiceState, "a,b"},
      {Variable::kServiceState, "ALL"},
      {Variable::kProcState, "a"},
      {Variable::kCounter, "\\X\\Y"},
      {Variable::kCounter, "\\X\\Y,%.2f %%"},
      {Variable::kCounter, "\\X\\Y,Y,B,0,100"},
      {Variable::kFileAge, "f"},
      {Variable::kInstances, "Process"},
  };
  const Setup& setup = kSetups[data[0] % (sizeof kSetups / sizeof kSetups[0])];
  CheckerOptions options;
  options.host = "agent";
  options.variable = setup.variable;
  if (setup.params) options.params = setup.params;
  options.warning = data[0] / 16;
  options.critical = data[0] % 16;
  const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  const CheckResult result =
      RunCheck(CheckContext{options, [&reply](const std::string&, bool) { return reply; }});
  const std::string line = Rendered(result);
  if (line.find('\n') != line.size() - 1 || static_cast<int>(result.state) > 3) std::abort();
  return 0;
}
