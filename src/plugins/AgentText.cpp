#include "plugins/AgentText.h"

#include "lib/TextFileEncoding.h"

namespace brindvel {

std::string AgentTextOfFile(const std::string& bytes, SystemInfo& system, bool& lost) {
  const UnicodeText unicode = DecodeUnicodeFile(bytes);
  if (unicode.encoding == TextEncoding::kEightBit) return bytes;
  if (unicode.malformed) lost = true;
  return system.EightBitTextOf(unicode.text, lost);
}

}  // namespace brindvel
