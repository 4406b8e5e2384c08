#pragma once

#include <optional>
#include <string>

namespace brindvel::checker {

// A COUNTER description that holds "%" is a printf format for the value, as check_nt uses it. It
// is printed only when it holds exactly one conversion of a floating-point number ("%f", "%.2f",
// "%e", "%g" and the like, with flags, width and precision) besides any number of "%%"; any
// other format is refused rather than handed to printf.
std::optional<std::string> FormattedDescription(const std::string& format, double value);

}  // namespace brindvel::checker
