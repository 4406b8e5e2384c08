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

// The value rounded to 15 significant digits in scientific form, as its digits with the point
// after the first, and its decimal exponent (which the rounding can raise: 9.999...9996e9 rounds
// to 1.0e10).
struct Scientific {
  std::string digits;
  int exponent = 0;
};

Scientific RoundedScientific(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, value);
  const char* exponent = std::strchr(text, 'e');
  if (exponent == nullptr) return {text, 0};
  return {std::string(text, static_cast<std::size_t>(exponent - text)), std::atoi(exponent + 1)};
}

// General notation with a decimal exponent, written the same way by every C library:
// 1.23456789012346E+18.
std::string ExponentText(const Scientific& scientific) {
  std::string digits = scientific.digits;
  if (digits.find('.') != std::string::npos) {
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.back() == '.') digits.pop_back();
  }
  const int magnitude = std::abs(scientific.exponent);
  return digits + "E" + (scientific.exponent < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") +
         std::to_string(magnitude);
}

}  // namespace

std::string CounterValueText(double value, const std::string& decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const Scientific scientific = RoundedScientific(value);
  if (scientific.exponent >= kSignificantDigits) {
    return WithSeparator(ExponentText(scientific), decimalSeparator);
  }
  const int decimals = std::min(kDecimals, kSignificantDigits - 1 - scientific.exponent);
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
