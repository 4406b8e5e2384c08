#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "checker/PluginOutput.h"

namespace brindvel::checker {

enum class Variable {
  kClientVersion,
  kCpuLoad,
  kUptime,
  kUsedDiskSpace,
  kMemUse,
  kServiceState,
  kProcState,
  kCounter,
  kFileAge,
  kInstances,
};

enum class AddressFamily { kAny, kIPv4, kIPv6 };

// check_nt's command line, read as check_nt reads it.
struct CheckerOptions {
  std::string host;
  unsigned port = 1248;
  std::string password = "None";
  Variable variable = Variable::kClientVersion;
  std::optional<std::string> params;
  // Whole numbers as strtoul reads them: "80%" is 80, "abc" is 0.
  std::optional<unsigned long> warning;
  std::optional<unsigned long> critical;
  bool showAll = false;
  State timeoutState = State::kCritical;
  unsigned timeoutSeconds = 10;
  AddressFamily family = AddressFamily::kAny;
};

// What a command line asks for instead of a check: the help, the version, or a refusal; each is
// printed as it stands and ends the run with its exit code.
struct Stop {
  std::string text;
  State state;
};

std::variant<CheckerOptions, Stop> ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace brindvel::checker
