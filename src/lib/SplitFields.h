#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindvel {

// The fields of one received line, field 0 first; never empty.
using TFieldList = std::vector<std::string>;

// Cuts the line at every occurrence of the separator. Nothing is trimmed: k separators give k + 1
// fields, empty ones included.
TFieldList SplitFields(std::string_view line, char separator);

// The entries of a list setting, separated by commas or blanks (spaces, tabs, line ends), such as
// "10.0.0.0/8, 192.0.2.7 ::1"; no entry is empty.
std::vector<std::string_view> SplitList(std::string_view text);

}  // namespace brindvel
