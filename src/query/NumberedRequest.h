#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/SplitFields.h"

namespace brindvel {

// A numbered request, "password&number&arguments", read once as it arrives: where it runs, its
// answer and its count all take it from here.
struct NumberedRequest {
  // The text as received; the catch-all reply echoes what follows its first "&".
  std::string text;
  bool passwordMatches = false;
  // The field after the first "&" by the integer rules, 0 when it is no number; none when the
  // request has no "&".
  std::optional<std::int32_t> number;
  // Every field, the password's first; split only for a request whose password matches.
  TFieldList fields;
};

}  // namespace brindvel
