#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindvel {

// The candidate closest to the name in edits (insert, delete or change one letter), letters
// compared without regard to case; the first of equally close ones. Empty when there are none.
std::string NearestName(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace brindvel
