#pragma once

#include <stdexcept>
#include <string>

namespace brindvel::checker {

// A plug-in's exit codes, which a scheduler reads as the check's state.
enum class State { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

const char* StateWord(State state);
State Worse(State a, State b);

// What a check prints: the status line and, after " | ", its performance data.
struct CheckResult {
  State state = State::kUnknown;
  std::string text;
  std::string perfdata;
};

// The one line a plug-in prints.
std::string Rendered(const CheckResult& result);

// A check that ends before its answer: a failed connection, an error reply, a bad argument.
struct CheckFailure : std::runtime_error {
  CheckFailure(State failedState, const std::string& text)
      : std::runtime_error(text), state(failedState) {}
  State state;
};

// "UNKNOWN: " + text, the form of every line that reports a failure rather than a value.
CheckFailure Failure(State state, const std::string& text);

// printf of one number, in the C locale's notation whatever the process's locale.
std::string Printed(const char* format, double value);

// A performance data label, quoted where a blank, "=" or "'" asks for it ("'" doubled).
std::string PerfLabel(const std::string& label);

// One performance data item: label=value[unit];warn;crit;min;max, empty parts left empty and
// trailing empty parts dropped.
std::string PerfItem(const std::string& label, const std::string& value, const std::string& unit,
                     const std::string& warn = "", const std::string& crit = "",
                     const std::string& min = "", const std::string& max = "");

}  // namespace brindvel::checker
