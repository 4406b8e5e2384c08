// check_brindvel: a monitoring plug-in that asks a Brindvel agent over its numbered-request port.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checker/AgentConnection.h"
#include "checker/CheckerOptions.h"
#include "checker/Checks.h"

using namespace brindvel::checker;

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = ParseCommandLine(arguments);
  if (const Stop* stop = std::get_if<Stop>(&parsed)) {
    std::fputs(stop->text.c_str(), stdout);
    return static_cast<int>(stop->state);
  }
  const CheckerOptions& options = std::get<CheckerOptions>(parsed);
  // One deadline for the whole check: the name's look-up, the connection and every request.
  AgentConnection agent(
      options, AgentConnection::Clock::now() + std::chrono::seconds(options.timeoutSeconds));
  const CheckContext context{options, [&agent](const std::string& request, bool mayBeEmpty) {
                               return agent.Ask(request, mayBeEmpty);
                             }};
  const CheckResult result = RunCheck(context);
  const std::string line = Rendered(result);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  // Nothing is left to tidy that the system does not: a name's look-up that has not returned
  // must not hold the exit past the deadline.
  std::_Exit(static_cast<int>(result.state));
}
