#include "lib/IntegerField.h"

#include <optional>

namespace brindvel {
namespace {

int DigitValue(char c, int base) {
  int value = 99;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Magnitude of the digits; empty when there are none, a stray character follows, or it exceeds
// the limit.
std::optional<std::uint64_t> ReadDigits(std::string_view digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  return magnitude;
}

}  // namespace

std::int32_t IntegerFieldOr(std::string_view text, std::int32_t defaultValue) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string_view rest = text.substr(i);
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    rest.remove_prefix(2);
  } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
    rest.remove_prefix(1);
  } else {
    // Decimal: the magnitude may reach 2^31 only for a negative number.
    const std::uint64_t limit = negative ? 0x80000000ULL : 0x7FFFFFFFULL;
    const auto magnitude = ReadDigits(rest, 10, limit);
    if (!magnitude) return defaultValue;
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
  }
  // Hexadecimal fills all 32 bits, so $FFFFFFFF reads as -1.
  const auto magnitude = ReadDigits(rest, 16, 0xFFFFFFFFULL);
  if (!magnitude) return defaultValue;
  const auto bits = static_cast<std::uint32_t>(*magnitude);
  return static_cast<std::int32_t>(negative ? 0U - bits : bits);
}

}  // namespace brindvel
