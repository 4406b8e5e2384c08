#include "munin/MuninNumbers.h"

#include <charconv>

namespace brindvel {

std::string FixedText(double value, int decimals) {
  // std::to_chars ignores the locale, so Munin threads need no shared format settings.
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string fixed(text, result.ptr);
  // A small negative value rounded to zero is no negative number.
  if (fixed.front() == '-' && fixed.find_first_not_of("-0.") == std::string::npos) {
    fixed.erase(0, 1);
  }
  return fixed;
}

}  // namespace brindvel
