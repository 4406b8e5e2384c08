/*
 * Splits a counter path by cutting the machine off the front, then the counter off the back, and
 * looking for an instance in what remains.
 */
#include "platform/linux/LinuxCounterPath.h"

namespace brindvel {

std::optional<CounterPathParts> ParseCounterPath(std::string_view path) {
  CounterPathParts parts;
  if (path.starts_with("\\\\")) {
    path.remove_prefix(2);
    const std::size_t end = path.find('\\');
    if (end == 0 || end == std::string_view::npos) return std::nullopt;
    parts.machine = std::string(path.substr(0, end));
    // The backslash after the machine stays, so paths with and without a machine continue alike.
    path.remove_prefix(end);
  }
  if (!path.starts_with('\\')) return std::nullopt;
  path.remove_prefix(1);
  // Instance names may hold backslashes and parentheses; counter names hold neither.
  const std::size_t counterStart = path.rfind('\\');
  if (counterStart == std::string_view::npos) return std::nullopt;
  parts.counter = std::string(path.substr(counterStart + 1));
  std::string_view object = path.substr(0, counterStart);
  const std::size_t open = object.find('(');
  if (open != std::string_view::npos) {
    if (!object.ends_with(')')) return std::nullopt;
    // The first "(" and the final ")" delimit the instance, so inner parentheses survive:
    // "Process(a(b))" gives "a(b)".
    parts.instance = std::string(object.substr(open + 1, object.size() - open - 2));
    object = object.substr(0, open);
  }
  parts.object = std::string(object);
  // A backslash is allowed within an instance, but not in the object name.
  if (parts.object.empty() || parts.counter.empty() ||
      parts.object.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace brindvel
