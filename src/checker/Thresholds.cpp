/*
 * Judges a value against two optional limits and prints those limits as ranges. Critical is tested
 * first, so a value that reaches both is critical. Either and the two range methods take their
 * direction from Inverted, which keeps state and printed range in agreement.
 */
#include "checker/Thresholds.h"

namespace brindvel::checker {
namespace {

bool Reached(const std::optional<unsigned long>& threshold, double value, bool below) {
  // A missing limit is not reached, not even by 0.
  if (!threshold) return false;
  const auto limit = static_cast<double>(*threshold);
  return below ? value <= limit : value >= limit;
}

std::string Range(const std::optional<unsigned long>& threshold, double scale, bool below) {
  if (!threshold) return "";
  const std::string number = Printed("%.0f", static_cast<double>(*threshold) * scale);
  return below ? number + ":" : number;
}

}  // namespace

State Thresholds::AtOrAbove(double value) const {
  if (Reached(critical, value, false)) return State::kCritical;
  if (Reached(warning, value, false)) return State::kWarning;
  return State::kOk;
}

State Thresholds::AtOrBelow(double value) const {
  if (Reached(critical, value, true)) return State::kCritical;
  if (Reached(warning, value, true)) return State::kWarning;
  return State::kOk;
}

// An absent threshold counts as 0 in the comparison, as in check_nt.
bool Thresholds::Inverted() const {
  // Equal limits invert too. With only -w 10 this is 0 <= 10, so low values warn; with only -c 10
  // high values are critical.
  return critical.value_or(0) <= warning.value_or(0);
}

State Thresholds::Either(double value) const {
  return Inverted() ? AtOrBelow(value) : AtOrAbove(value);
}

std::string Thresholds::WarnRange(double scale) const {
  return Range(warning, scale, Inverted());
}

std::string Thresholds::CritRange(double scale) const {
  return Range(critical, scale, Inverted());
}

}  // namespace brindvel::checker
