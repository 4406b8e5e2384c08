/*
 * Bounds client text for events and says what was lost: 300 bytes become 256 plus "...[44 bytes
 * cut]".
 */
#include "lib/ClientText.h"

namespace brindvel {
namespace {
constexpr std::size_t kMaxClientTextBytes = 256;
}

std::string CutClientText(std::string_view text) {
  if (text.size() <= kMaxClientTextBytes) return std::string(text);
  return std::string(text.substr(0, kMaxClientTextBytes)) + "...[" +
         std::to_string(text.size() - kMaxClientTextBytes) + " bytes cut]";
}

}  // namespace brindvel
