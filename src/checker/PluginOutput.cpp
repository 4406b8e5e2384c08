#include "checker/PluginOutput.h"

#include <cstdio>
#include <vector>

namespace brindvel::checker {

const char* StateWord(State state) {
  switch (state) {
    case State::kOk:
      return "OK";
    case State::kWarning:
      return "WARNING";
    case State::kCritical:
      return "CRITICAL";
    case State::kUnknown:
      break;
  }
  return "UNKNOWN";
}

State Worse(State a, State b) {
  return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

std::string Rendered(const CheckResult& result) {
  // A scheduler reads the first line as the status: a control byte of the agent's text, a line
  // end above all, must not make more of it.
  std::string line = result.perfdata.empty() ? result.text : result.text + " | " + result.perfdata;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line + "\n";
}

CheckFailure Failure(State state, const std::string& text) {
  return CheckFailure(state, std::string(StateWord(state)) + ": " + text);
}

std::string Printed(const char* format, double value) {
  // The plug-in never sets a locale, so printf writes the C locale's decimal point.
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  if (length < 0) return std::string();
  if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::vector<char> large(static_cast<std::size_t>(length) + 1);
  std::snprintf(large.data(), large.size(), format, value);
  return std::string(large.data(), static_cast<std::size_t>(length));
}

std::string PerfLabel(const std::string& label) {
  if (label.find_first_of("'= ") == std::string::npos) return label;
  std::string quoted = "'";
  for (const char c : label) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string PerfItem(const std::string& label, const std::string& value, const std::string& unit,
                     const std::string& warn, const std::string& crit, const std::string& min,
                     const std::string& max) {
  std::string item = PerfLabel(label) + "=" + value + unit;
  const std::string parts[] = {warn, crit, min, max};
  std::size_t last = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!parts[i].empty()) last = i + 1;
  }
  for (std::size_t i = 0; i < last; ++i) item += ";" + parts[i];
  return item;
}

}  // namespace brindvel::checker
