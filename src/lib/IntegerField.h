#pragma once

#include <cstdint>
#include <string_view>

namespace brindvel {

// Reads a signed 32-bit whole number: leading blanks, an optional sign, then decimal digits or
// hexadecimal ones after "$", "x", "X", "0x" or "0X", and nothing after them. Anything else, an
// empty text or a decimal value outside the 32-bit range gives the default.
std::int32_t IntegerFieldOr(std::string_view text, std::int32_t defaultValue);

}  // namespace brindvel
