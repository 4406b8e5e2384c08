// INSTANCES: request 10, the instances of a counter object.
#include "checker/Checks.h"
#include "protocol/RequestNumbers.h"

namespace brindvel::checker {

// The whole -l value is the object's name; a missing one is answered without asking the agent.
CheckResult CheckInstances(const CheckContext& context) {
  const auto& object = context.options.params;
  if (!object) return {State::kUnknown, "No counter specified", ""};
  const std::string reply = context.Ask(kInstances, {*object}, true);
  if (reply.empty()) {
    throw Failure(State::kUnknown, "the agent lists no instances of " + *object +
                                       ": an object without instances, or no such object");
  }
  // One more than the commas, so "a,b,c" gives instances=3;;;0. Starting at 1 holds only because
  // an empty reply has thrown above.
  std::size_t count = 1;
  for (const char c : reply) count += c == ',' ? 1 : 0;
  return {State::kOk, reply, PerfItem("instances", std::to_string(count), "", "", "", "0")};
}

}  // namespace brindvel::checker
