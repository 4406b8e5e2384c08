#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindvel {

// The parts of a counter path: [\\machine]\object[(instance)]\counter.
struct CounterPathParts {
  std::string machine;  // empty when the path names none: the local computer
  std::string object;
  std::optional<std::string> instance;
  std::string counter;
};

// Empty for a path that is not of that form: no leading backslash, no counter, an empty object or
// counter name, or an instance whose parentheses do not close.
std::optional<CounterPathParts> ParseCounterPath(std::string_view path);

}  // namespace brindvel
