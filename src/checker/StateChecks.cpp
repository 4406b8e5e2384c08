// SERVICESTATE and PROCSTATE: requests 5 and 6, whose status the agent gives itself.
#include "checker/Checks.h"
#include "lib/SplitFields.h"
#include "protocol/RequestNumbers.h"
#include "protocol/RequestTexts.h"
#include "protocol/StateItems.h"

namespace brindvel::checker {
namespace {

// Two out of three labelled "running" gives running=2;;;0;3, with the number of names asked for as
// the maximum.
std::string Count(const char* label, int value, int total) {
  return PerfItem(label, std::to_string(value), "", "", "", "0", std::to_string(total));
}

}  // namespace

// Handles both variables, which differ in request number and in the words counted. The state comes
// from the reply's first field, so -w and -c play no part.
CheckResult CheckStates(const CheckContext& context) {
  const bool services = context.options.variable == Variable::kServiceState;
  const auto& list = context.options.params;
  if (!list) return {State::kUnknown, "No service/process specified", ""};

  std::vector<std::string> arguments = {context.options.showAll ? "ShowAll" : "ShowFail"};
  const std::vector<std::string> names = SplitFields(*list, ',');
  arguments.insert(arguments.end(), names.begin(), names.end());
  const std::string reply = context.Ask(services ? kServiceState : kProcessState, arguments);

  // Only the first separator splits the reply; later ones stay in the text.
  const std::size_t separator = reply.find(kFieldSeparator);
  if (separator == std::string::npos) throw Unexpected(reply);
  const auto status = WholeNumber(reply.substr(0, separator));
  const std::string text = reply.substr(separator + 1);
  const bool everyService = services && names[0] == texts::kEveryService;
  // Must come before the general test below, which would report the same empty text as an
  // unexpected reply.
  if (everyService && status && text.empty()) {
    throw Failure(State::kUnknown, reply + " (the agent cannot ask its service manager)");
  }
  // Limits the number to 0 to 2, so that the cast to State yields OK, WARNING or CRITICAL.
  if (!status || *status < 0 || *status > 2 || text.empty()) throw Unexpected(reply);

  CheckResult result{static_cast<State>(*status), text, ""};
  const int total = static_cast<int>(names.size());
  // One name stands for all services here, so the count has to come from the reply and not from
  // the request.
  if (everyService) {
    result.perfdata =
        PerfItem("services", std::to_string(SplitFields(text, ',').size() - 1), "", "", "", "0");
  } else if (services) {
    // Running is what remains after the other two, so it does not depend on running services being
    // listed. Three names with one stopped give running=2, stopped=1, unknown=0.
    const int stopped = CountStateItems(text, texts::kServiceStopped);
    const int unknown = CountStateItems(text, texts::kServiceUnknown);
    result.perfdata = Count("running", total - stopped - unknown, total) + " " +
                      Count("stopped", stopped, total) + " " + Count("unknown", unknown, total);
  } else {
    const int notRunning = CountStateItems(text, texts::kProcessNotRunning);
    result.perfdata =
        Count("running", total - notRunning, total) + " " + Count("not_running", notRunning, total);
  }
  return result;
}

}  // namespace brindvel::checker
