/*
 * Maps the five setting words to levels by exact match; an empty, capitalised or unknown word
 * gives none.
 */
#include "eventlog/LogEvent.h"

namespace brindvel {

std::optional<LogLevel> LogLevelNamed(std::string_view word) {
  if (word == "error") return LogLevel::kError;
  if (word == "warning") return LogLevel::kWarning;
  if (word == "notice") return LogLevel::kNotice;
  if (word == "information") return LogLevel::kInformation;
  if (word == "debug") return LogLevel::kDebug;
  return std::nullopt;
}

}  // namespace brindvel
