#pragma once

#include <string>

namespace brindvel {

// A counter value as the checker reads it: fixed notation with exactly 5 digits after the decimal
// separator, rounded to 5 decimals or to 15 significant digits where that is coarser. Values of
// 1e15 or more in magnitude, which have more than 15 digits before the separator, are written in
// general notation with a decimal exponent instead, such as 1.5E+15; values that are not finite
// as INF, -INF or NAN.
std::string CounterValueText(double value, const std::string& decimalSeparator);

}  // namespace brindvel
