#pragma once

#include <string>
#include <string_view>

namespace brindvel {

// Text from the system (a volume label, say) made safe for a line of a reply: every control byte,
// CR and LF included, becomes '?', so the text can never end the line or add one.
std::string WithoutControlBytes(std::string_view text);

}  // namespace brindvel
