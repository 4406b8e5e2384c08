/*
 * Cuts text into pieces in two ways: SplitFields copies each field, while SplitList returns views
 * into the caller's text, which has to outlive them.
 */
#include "lib/SplitFields.h"

#include <algorithm>

namespace brindvel {

TFieldList SplitFields(std::string_view line, char separator) {
  TFieldList fields;
  fields.reserve(10);
  std::size_t start = 0;
  for (std::size_t found = line.find(separator); found != std::string_view::npos;
       found = line.find(separator, start)) {
    fields.emplace_back(line.substr(start, found - start));
    start = found + 1;
  }
  // The rest after the last separator is a field even when empty: "a;;" cut at ";" gives "a" and
  // two empty fields.
  fields.emplace_back(line.substr(start));
  return fields;
}

std::vector<std::string_view> SplitList(std::string_view text) {
  constexpr std::string_view kSeparators = ", \t\r\n";
  std::vector<std::string_view> entries;
  for (std::size_t start = text.find_first_not_of(kSeparators); start != std::string_view::npos;) {
    // The last entry may have no separator after it; min then ends it at the end of the text.
    const std::size_t end = std::min(text.find_first_of(kSeparators, start), text.size());
    entries.push_back(text.substr(start, end - start));
    start = text.find_first_not_of(kSeparators, end);
  }
  return entries;
}

}  // namespace brindvel
