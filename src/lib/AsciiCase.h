#pragma once

#include <string>
#include <string_view>

namespace brindvel {

// Case rules of the protocol texts: only the letters a to z and A to Z change case; every other
// byte, those of the ANSI code page above 127 included, stays as it is.
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view text);
char AsciiLower(char c);
std::string AsciiLower(std::string_view text);
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace brindvel
