// CLIENTVERSION, CPULOAD and UPTIME: requests 1, 2 and 3.
#include <cstdlib>

#include "checker/Checks.h"
#include "protocol/RequestNumbers.h"

namespace brindvel::checker {
namespace {

// A triple asking for a longer average than this ends the evaluation, as a zero does.
constexpr unsigned long kMaxMinutes = 17280;
// Room for ten triples of minutes, warning and critical.
constexpr std::size_t kMaxValues = 30;

// A -l value as check_nt takes it: a number by sscanf's "%f", read as strtoul reads it.
std::optional<unsigned long> ListValue(const std::string& piece) {
  // strtof only decides whether the whole piece is a number; strtoul supplies the value and stops
  // at the first non-digit. So "80.9" is accepted as 80, while "80x" and an empty piece are
  // refused.
  char* end = nullptr;
  std::strtof(piece.c_str(), &end);
  if (end == piece.c_str() || *end != '\0') return std::nullopt;
  return std::strtoul(piece.c_str(), nullptr, 10);
}

}  // namespace

CheckResult CheckClientVersion(const CheckContext& context) {
  const std::string version = context.Ask(kAgentVersion);
  const auto& required = context.options.params;
  // Compares the texts exactly, without any ordering of versions: a newer agent warns just like an
  // older one.
  if (required && version != *required) {
    return {State::kWarning,
            "Wrong client version - running: " + version + ", required: " + *required, ""};
  }
  return {State::kOk, version, ""};
}

// Asks the agent once per triple and reports the worst state. With "5,80,90" and a load of 85, the
// text is "CPU Load 85% (5 min average)" and the state WARNING.
CheckResult CheckCpuLoad(const CheckContext& context) {
  if (!context.options.params) return {State::kUnknown, "missing -l parameters", ""};
  std::vector<unsigned long> values;
  for (const std::string& piece : ParamPieces(*context.options.params)) {
    const auto value = ListValue(piece);
    // Tested before the push, so a 31st value is refused rather than dropped.
    if (!value || values.size() == kMaxValues) {
      return {State::kUnknown, "wrong -l parameter.", ""};
    }
    values.push_back(*value);
  }
  // The zeros end the loop below after the last given triple, and make an incomplete one invalid:
  // "5,80" gets a critical value of 0.
  values.resize(kMaxValues, 0);

  CheckResult result{State::kOk, "CPU Load", " "};
  for (std::size_t at = 0; at + 2 < kMaxValues; at += 3) {
    const unsigned long minutes = values[at], warn = values[at + 1], crit = values[at + 2];
    if (minutes == 0 || minutes > kMaxMinutes || warn == 0 || warn > 100 || crit == 0 ||
        crit > 100) {
      break;
    }
    const std::string reply = context.Ask(kCpuLoad, {std::to_string(minutes)});
    const auto load = WholeNumber(reply);
    // A negative number has to be refused before the cast, which would turn it into a huge load.
    if (!load || *load < 0) throw Unexpected(reply);
    const auto percent = static_cast<unsigned long>(*load);
    if (percent >= crit) {
      result.state = State::kCritical;
    } else if (percent >= warn) {
      // Worse keeps a CRITICAL from an earlier triple; the branch above can assign directly
      // because nothing this loop sets ranks higher.
      result.state = Worse(result.state, State::kWarning);
    }
    const std::string range = std::to_string(minutes) + " min", shown = std::to_string(percent);
    result.text += " " + shown + "% (" + range + " average)";
    result.perfdata.append(" ").append(PerfItem(
        range + " avg Load", shown, "%", std::to_string(warn), std::to_string(crit), "0", "100"));
  }
  // Still the initial blank, so the very first triple was invalid and no load was asked for.
  if (result.perfdata == " ") {
    throw Failure(State::kUnknown,
                  "not enough values for -l parameters: MINUTES,WARN,CRIT with minutes from 1 to "
                  "17280 and percentages from 1 to 100");
  }
  return result;
}

CheckResult CheckUptime(const CheckContext& context) {
  const std::string unit = context.options.params.value_or("minutes");
  // Zero marks an unknown unit; returning on it also protects the division below.
  unsigned long divisor = 0;
  if (unit == "seconds") divisor = 1;
  if (unit == "minutes") divisor = 60;
  if (unit == "hours") divisor = 3600;
  if (unit == "days") divisor = 86400;
  if (divisor == 0) return {State::kUnknown, "wrong -l argument", ""};

  const std::string reply = context.Ask(kUptime);
  const auto seconds = WholeNumber(reply);
  if (!seconds || *seconds < 0) throw Unexpected(reply);
  const auto up = static_cast<unsigned long>(*seconds);
  // Whole units only: 93784 seconds are 26 hours, shown as 1 day(s) 2 hour(s) 3 minute(s).
  const unsigned long inUnit = up / divisor;
  // The performance data is part of the text, so the result's own field stays empty and Rendered
  // adds no second bar.
  const std::string text = "System Uptime - " + std::to_string(up / 86400) + " day(s) " +
                           std::to_string(up % 86400 / 3600) + " hour(s) " +
                           std::to_string(up % 3600 / 60) +
                           " minute(s) |uptime=" + std::to_string(inUnit);
  // A short up time is the alarm, and the thresholds are in the chosen unit: 26 hours reaches -w
  // 26.
  return {context.GivenThresholds().AtOrBelow(static_cast<double>(inUnit)), text, ""};
}

}  // namespace brindvel::checker
