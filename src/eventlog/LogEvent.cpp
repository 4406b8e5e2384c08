/*
 * Matches the level names exactly, in lower case only, and answers nullopt for every other text.
 */
#include "eventlog/LogEvent.h"

namespace brindvel {

std::optional<int> LogLevelSeverity(std::string_view level) {
  if (level == "error") return kSeverityError;
  if (level == "warning") return kSeverityWarning;
  if (level == "information" || level == "debug") return kSeverityInformation;
  return std::nullopt;
}

}  // namespace brindvel
