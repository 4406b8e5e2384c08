#pragma once

#include <string_view>

namespace brindvel {

// Blanks are spaces and tabs, as in the settings and definition files the agent reads.
std::string_view TrimLeft(std::string_view text);

// Drops the blanks at both ends, and at the end also any of the characters in alsoAtEnd (such as
// the CR of a CR LF line end).
std::string_view Trim(std::string_view text, std::string_view alsoAtEnd = {});

}  // namespace brindvel
