#pragma once

#include <string>

namespace brindvel {

// The value in fixed-point notation with that many decimals, rounded, "." as decimal separator
// whatever the locale, no thousands separator, "-" only in front of a value that stays below zero.
std::string FixedText(double value, int decimals);

}  // namespace brindvel
