/*
 * Shortens views from their ends without copying, so a result points into the caller's text.
 */
#include "lib/Trim.h"

namespace brindvel {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view Trim(std::string_view text, std::string_view alsoAtEnd) {
  text = TrimLeft(text);
  // Both kinds are dropped in any mixture: with CR in alsoAtEnd, "a \r " becomes "a".
  while (!text.empty() &&
         (IsBlank(text.back()) || alsoAtEnd.find(text.back()) != std::string_view::npos)) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace brindvel
