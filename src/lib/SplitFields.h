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

}  // namespace brindvel
