#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checker/CheckerOptions.h"
#include "checker/PluginOutput.h"
#include "checker/Thresholds.h"

namespace brindvel::checker {

// Sends one request and gives its reply; may-be-empty is true for the one request whose reply can
// be empty.
using AskAgent = std::function<std::string(const std::string& request, bool mayBeEmpty)>;

// What every check is given: the command line and the agent.
struct CheckContext {
  const CheckerOptions& options;
  AskAgent ask;

  // The reply to the request; an error reply of the agent is a CheckFailure with its own text.
  std::string Ask(int number, const std::vector<std::string>& arguments = {},
                  bool mayBeEmpty = false) const;
  Thresholds GivenThresholds() const { return {options.warning, options.critical}; }
};

// A reply's fields as the agent writes them: a whole number, a decimal number (with "." or the
// agent's locale's ","), the fields between "&".
std::optional<long long> WholeNumber(const std::string& text);
std::optional<double> DecimalNumber(const std::string& text);
std::vector<std::string> ReplyFields(const std::string& reply);
// A reply that is not what the request gives.
CheckFailure Unexpected(const std::string& reply);
// -l split at "," as check_nt splits it: empty pieces are dropped.
std::vector<std::string> ParamPieces(const std::string& params);

CheckResult CheckClientVersion(const CheckContext& context);
CheckResult CheckCpuLoad(const CheckContext& context);
CheckResult CheckUptime(const CheckContext& context);
CheckResult CheckUsedDiskSpace(const CheckContext& context);
CheckResult CheckMemUse(const CheckContext& context);
CheckResult CheckStates(const CheckContext& context);
CheckResult CheckCounter(const CheckContext& context);
CheckResult CheckFileAge(const CheckContext& context);
CheckResult CheckInstances(const CheckContext& context);

// The check the command line names; a failure is turned into its result.
CheckResult RunCheck(const CheckContext& context);

}  // namespace brindvel::checker
