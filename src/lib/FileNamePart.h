#pragma once

#include <functional>
#include <string_view>

namespace brindvel {

// Tells whether a byte opens a two-byte character in the code page a text is written in.
using LeadByteTest = std::function<bool(unsigned char)>;

// The part of a path after its last separator, or the whole path when it has none. The second
// byte of a two-byte character is never taken for a separator, whatever its value.
std::string_view FileNamePart(std::string_view path, char separator,
                              const LeadByteTest& isLeadByte = {});

}  // namespace brindvel
