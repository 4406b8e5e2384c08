/*
 * Walks the description once, steps over "%%" and counts the conversions, so that Printed gets a
 * format that takes exactly the one double passed to it.
 */
#include "checker/CounterDescription.h"

#include <cctype>
#include <cstring>

#include "checker/PluginOutput.h"

namespace brindvel::checker {

std::optional<std::string> FormattedDescription(const std::string& format, double value) {
  int conversions = 0;
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    ++at;
    if (at < format.size() && format[at] == '%') continue;
    while (at < format.size() && std::strchr("-+ #0", format[at])) ++at;
    while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) ++at;
    if (at < format.size() && format[at] == '.') {
      ++at;
      while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) ++at;
    }
    // A "*" width or a length such as "l" is not skipped above, so "%*f" and "%lf" end here, as do
    // "%s" and a lone "%" at the end.
    if (at >= format.size() || !std::strchr("fFeEgGaA", format[at])) return std::nullopt;
    ++conversions;
  }
  if (conversions != 1) return std::nullopt;
  return Printed(format.c_str(), value);
}

}  // namespace brindvel::checker
