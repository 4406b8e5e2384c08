/*
 * Builds unit file text: UnitValue escapes one value, and FillUnitTemplate puts values into a
 * template line by line without escaping them, so callers escape first.
 */
#include "platform/linux/LinuxUnitTemplate.h"

namespace brindvel {

// Quoted, 5% "x" becomes "5%% \"x\"". Unquoted, just "%" is doubled.
std::string UnitValue(std::string_view text, bool quoted) {
  std::string out = quoted ? "\"" : "";
  for (const char c : text) {
    if (c == '%' || (quoted && c == '$')) out += c;
    if (quoted && (c == '"' || c == '\\')) out += '\\';
    out += c;
  }
  return quoted ? out + "\"" : out;
}

std::string FillUnitTemplate(std::string_view unitTemplate,
                             const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  while (!unitTemplate.empty()) {
    const std::size_t end = unitTemplate.find('\n');
    // The line keeps its '\n', so a dropped line leaves no blank one; a last line without a break
    // is taken whole.
    std::string line(unitTemplate.substr(0, end == std::string_view::npos ? end : end + 1));
    unitTemplate.remove_prefix(line.size());
    bool dropped = false;
    for (const auto& [name, value] : values) {
      const std::string placeholder = "{" + name + "}";
      if (const std::size_t at = line.find(placeholder); at != std::string::npos) {
        dropped = value.empty();
        line.replace(at, placeholder.size(), value);
        break;  // one placeholder a line; a value is never filled in again
      }
    }
    if (!dropped) text += line;
  }
  return text;
}

}  // namespace brindvel
