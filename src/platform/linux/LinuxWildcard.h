#pragma once

#include <string_view>

namespace brindvel {

// A file-name pattern of the Windows file search: "*" matches any run of characters, "?" any one
// character, and every other character only itself (case counts, as on Linux file systems).
bool WildcardMatch(std::string_view pattern, std::string_view name);

bool HasWildcards(std::string_view pattern);

}  // namespace brindvel
