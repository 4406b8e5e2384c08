#pragma once

#include <string_view>

namespace brindvel {

// A file-name pattern of the Windows file search as the Linux build and the fake file system
// apply it: "*" matches any run of characters, "?" any one character, and every other character
// only itself (case counts, as on Linux file systems). One backtrack point keeps every pattern to
// a bounded number of steps.
bool WildcardMatch(std::string_view pattern, std::string_view name);

bool HasWildcards(std::string_view pattern);

}  // namespace brindvel
