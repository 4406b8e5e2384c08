#pragma once

#include <string>
#include <string_view>

namespace brindvel {

// Client text as it goes into an event: at most 256 bytes, then "...[N bytes cut]".
std::string CutClientText(std::string_view text);

}  // namespace brindvel
