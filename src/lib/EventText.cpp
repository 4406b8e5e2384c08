#include "lib/EventText.h"

namespace brindvel {

std::string UnexpandableEventText(const std::string& text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    safe += text[i];
    const bool digitFollows = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (text[i] == '%' && digitFollows) safe += ' ';
  }
  return safe;
}

}  // namespace brindvel
