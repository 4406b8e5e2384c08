/*
 * Sends numbered requests to the agent, turns its text replies into numbers and fields, and runs
 * the check that the command line names. A check such as CheckCounter calls CheckContext::Ask,
 * parses the reply with the helpers here and throws Unexpected when it does not fit. Failures
 * travel as CheckFailure exceptions up to RunCheck, which makes them the result.
 */
#include <cerrno>
#include <cstdlib>

#include "checker/Checks.h"
#include "lib/SplitFields.h"
#include "protocol/RequestNumbers.h"
#include "protocol/RequestTexts.h"
#include "protocol/StateItems.h"

namespace brindvel::checker {

std::string CheckContext::Ask(int number, const std::vector<std::string>& arguments,
                              bool mayBeEmpty) const {
  const std::string reply = ask(RequestText(options.password, number, arguments), mayBeEmpty);
  // Searching backwards from position 0 can match only at the start, so a reply that merely
  // contains the prefix further on is returned as a normal one.
  if (reply.rfind(texts::kErrorPrefix, 0) != 0) return reply;
  if (reply == texts::kWrongPassword) {
    throw Failure(State::kUnknown, reply + " (the agent does not take the password given with -s)");
  }
  if (reply == texts::kUnknownRequest) {
    throw Failure(State::kUnknown,
                  reply + " (the agent does not answer request " + std::to_string(number) + ")");
  }
  throw Failure(State::kUnknown, reply);
}

std::optional<long long> WholeNumber(const std::string& text) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // reject a good number. The end test refuses "1-2" and a lone "-", which pass the character
  // test.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

std::optional<double> DecimalNumber(const std::string& text) {
  // The character test keeps out what strtod would also take, such as "inf", "nan", exponents and
  // leading spaces.
  if (text.empty() || text.find_first_not_of("-0123456789.,") != std::string::npos) {
    return std::nullopt;
  }
  std::string point = text;
  for (char& c : point) {
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  const double value = std::strtod(point.c_str(), &end);
  // With both separators, "1,234.5" becomes "1.234.5"; strtod stops at the second point and the
  // text is refused.
  if (*end != '\0') return std::nullopt;
  return value;
}

std::vector<std::string> ReplyFields(const std::string& reply) {
  return SplitFields(reply, kFieldSeparator);
}

CheckFailure Unexpected(const std::string& reply) {
  return Failure(State::kUnknown, "unexpected reply from the agent: \"" + reply + "\"");
}

std::vector<std::string> ParamPieces(const std::string& params) {
  std::vector<std::string> pieces;
  std::string piece;
  // The added "," ends the last piece too: "a,,b" is walked as "a,,b," and gives "a" and "b".
  for (const char c : params + ",") {
    if (c != ',') {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  return pieces;
}

CheckResult RunCheck(const CheckContext& context) {
  try {
    switch (context.options.variable) {
      case Variable::kClientVersion:
        return CheckClientVersion(context);
      case Variable::kCpuLoad:
        return CheckCpuLoad(context);
      case Variable::kUptime:
        return CheckUptime(context);
      case Variable::kUsedDiskSpace:
        return CheckUsedDiskSpace(context);
      case Variable::kMemUse:
        return CheckMemUse(context);
      case Variable::kServiceState:
      case Variable::kProcState:
        return CheckStates(context);
      case Variable::kCounter:
        return CheckCounter(context);
      case Variable::kFileAge:
        return CheckFileAge(context);
      case Variable::kInstances:
        return CheckInstances(context);
    }
    // Reached only by a value outside the enum, as the switch names each Variable.
    return CheckResult{State::kUnknown, "UNKNOWN: no such variable", ""};
  } catch (const CheckFailure& failure) {
    return CheckResult{failure.state, failure.what(), ""};
  }
}

}  // namespace brindvel::checker
