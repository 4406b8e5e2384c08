#pragma once

#include <optional>
#include <string>

#include "checker/PluginOutput.h"

namespace brindvel::checker {

// check_nt's -w and -c: whole numbers, each checked only when given.
struct Thresholds {
  std::optional<unsigned long> warning;
  std::optional<unsigned long> critical;

  // Critical at or above -c, else warning at or above -w (disk space, memory).
  State AtOrAbove(double value) const;
  // Critical at or below -c, else warning at or below -w (up time).
  State AtOrBelow(double value) const;
  // COUNTER and FILEAGE: at or above when -c is above -w, at or below otherwise.
  bool Inverted() const;
  State Either(double value) const;

  // The thresholds as performance data ranges, scaled: empty when not given, "N:" for the
  // at-or-below kind.
  std::string WarnRange(double scale = 1) const;
  std::string CritRange(double scale = 1) const;
};

}  // namespace brindvel::checker
