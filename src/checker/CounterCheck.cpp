// COUNTER: request 8, one counter's value, with check_nt's description, unit, minimum and maximum.
#include <cstdlib>

#include "checker/Checks.h"
#include "checker/CounterDescription.h"
#include "protocol/RequestNumbers.h"
#include "protocol/RequestTexts.h"

namespace brindvel::checker {
namespace {

// A minimum or a maximum as check_nt reads it: a number begins the text.
std::optional<double> Limit(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // An end still at the start means that no number was read. Text after a number is ignored:
  // "10abc" gives 10.
  if (end == text.c_str()) return std::nullopt;
  return value;
}

// check_nt's performance data of a described counter: every number with six decimals, the
// thresholds always, the minimum and maximum when given.
std::string DescribedPerfData(const std::string& label, double value, const std::string& unit,
                              const CheckerOptions& options, std::optional<double> min,
                              std::optional<double> max) {
  // A value of 12.5 in "%" with -w 80 and no -c gives "=12.500000%;80.000000;0.000000;" after the
  // label. A minimum of 0 and a maximum of 100 add "0.000000;100.000000".
  std::string data = PerfLabel(label) + "=" + Printed("%f", value) + unit + ";" +
                     Printed("%f", static_cast<double>(options.warning.value_or(0))) + ";" +
                     Printed("%f", static_cast<double>(options.critical.value_or(0))) + ";";
  if (min) data += Printed("%f", *min);
  if (max) data.append(";").append(Printed("%f", *max));
  return data;
}

}  // namespace

CheckResult CheckCounter(const CheckContext& context) {
  const auto& params = context.options.params;
  if (!params) return {State::kUnknown, "No counter specified", ""};
  const std::vector<std::string> pieces = ParamPieces(*params);
  // A -l of commas alone leaves no pieces, and pieces[0] below needs one.
  if (pieces.empty()) return {State::kUnknown, "No counter specified", ""};
  // check_nt's rule: a "%" anywhere in -l makes a percentage.
  const bool isPercent = params->find('%') != std::string::npos;
  // The pieces are path, description, unit, minimum and maximum by position. As empty ones are
  // dropped, "path,,MB" makes "MB" the description.
  const std::string& path = pieces[0];
  const std::optional<std::string> description =
      pieces.size() > 1 ? std::optional(pieces[1]) : std::nullopt;
  std::optional<std::string> unit = pieces.size() > 2 ? std::optional(pieces[2]) : std::nullopt;
  std::optional<double> min, max;
  // A percentage needs no unit piece, and a unit, minimum or maximum given with it is ignored. A
  // description such as "Load %.2f" holds "%" itself and so comes here too. Past this chain a
  // description has a unit, which the dereferences of unit below rely on.
  if (description && isPercent) {
    unit = "%";
  } else if (description && !unit) {
    return {State::kUnknown, "UNKNOWN: No unit counter specified", ""};
  } else if (unit && pieces.size() > 3) {
    min = Limit(pieces[3]);
    if (!min) return {State::kUnknown, "UNKNOWN: Minimum value contains non-numbers", ""};
    // A minimum without a maximum is refused as well: four pieces leave max empty.
    max = pieces.size() > 4 ? Limit(pieces[4]) : std::nullopt;
    if (!max) return {State::kUnknown, "UNKNOWN: Maximum value contains non-numbers", ""};
  }

  const std::string reply = context.Ask(kCounterValue, {path});
  // Tested before the number is parsed, so that the result shows the agent's own text and not the
  // one of Unexpected.
  if (reply.find(texts::kCounterError) != std::string::npos) {
    throw Failure(State::kUnknown, reply);
  }
  const auto value = DecimalNumber(reply);
  if (!value) throw Unexpected(reply);

  const Thresholds thresholds = context.GivenThresholds();
  CheckResult result{thresholds.Either(*value), "", ""};
  if (!description) {
    // The text is rounded to a whole number while the performance data keeps five decimals: 12.7
    // gives "13" and "12.70000".
    result.text = Printed("%.f", *value);
    result.perfdata = PerfItem(path, Printed("%.5f", *value), isPercent ? "%" : "",
                               thresholds.WarnRange(), thresholds.CritRange());
    return result;
  }
  if (description->find('%') == std::string::npos) {
    result.text = *description + " = " + Printed("%.2f", *value) + " " + *unit;
  } else {
    const auto formatted = FormattedDescription(*description, *value);
    if (!formatted) {
      return {State::kUnknown,
              "UNKNOWN: the description must hold one number format such as %.2f (and %% for "
              "a percent sign): " +
                  *description,
              ""};
    }
    result.text = *formatted;
  }
  // The label is the description as given, with any number format in it left unprinted.
  result.perfdata = DescribedPerfData(*description, *value, *unit, context.options, min, max);
  return result;
}

}  // namespace brindvel::checker
