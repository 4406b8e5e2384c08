#include "lib/CounterValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brindvel {
namespace {

constexpr int kDecimals = 5;
constexpr int kSignificantDigits = 15;

std::string WithSeparator(std::string text, const std::string& decimalSeparator) {
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, decimalSeparator);
  return text;
}

// The decimal exponent of the value once rounded to 15 significant digits, which can be one more
// than that of the value itself (9.999...9996e9 rounds to 1.0e10).
int RoundedExponent(double value) {
  char scientific[40];
  std::snprintf(scientific, sizeof scientific, "%.*e", kSignificantDigits - 1, value);
  const char* exponent = std::strchr(scientific, 'e');
  return exponent == nullptr ? 0 : std::atoi(exponent + 1);
}

}  // namespace

std::string CounterValueText(double value, const std::string& decimalSeparator) {
  const int exponent = std::isfinite(value) ? RoundedExponent(value) : kSignificantDigits;
  if (exponent >= kSignificantDigits) {
    char general[40];
    std::snprintf(general, sizeof general, "%.*G", kSignificantDigits, value);
    return WithSeparator(general, decimalSeparator);
  }
  const int decimals = std::min(kDecimals, kSignificantDigits - 1 - exponent);
  char fixed[40];
  std::snprintf(fixed, sizeof fixed, "%.*f", decimals, value);
  std::string text = fixed;
  if (decimals == 0) text += '.';
  text.append(kDecimals - decimals, '0');
  // A value that rounds to zero carries no sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return WithSeparator(text, decimalSeparator);
}

}  // namespace brindvel
