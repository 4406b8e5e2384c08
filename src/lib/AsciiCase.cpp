/*
 * Changes case by comparing bytes with the letter ranges, so the result does not depend on the C
 * locale. The text forms run the one-byte forms over a copy, while the comparison folds byte by
 * byte without copying.
 */
#include "lib/AsciiCase.h"

#include <algorithm>

namespace brindvel {
namespace {

std::string EachByte(std::string_view text, char (*change)(char)) {
  std::string changed(text);
  std::transform(changed.begin(), changed.end(), changed.begin(), change);
  return changed;
}

}  // namespace

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string AsciiUpper(std::string_view text) {
  return EachByte(text, AsciiUpper);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view text) {
  return EachByte(text, AsciiLower);
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Given both ends, std::equal finds texts of different length unequal and never reads past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

}  // namespace brindvel
