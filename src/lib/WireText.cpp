/*
 * Overwrites control bytes in a copy, one for one, so the length stays the same.
 */
#include "lib/WireText.h"

namespace brindvel {

std::string WithoutControlBytes(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return safe;
}

}  // namespace brindvel
