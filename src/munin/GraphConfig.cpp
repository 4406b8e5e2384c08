#include "munin/GraphConfig.h"

namespace brindvel {

std::string GraphConfigReply(std::string_view contents) {
  contents = contents.substr(0, contents.find('\0'));
  std::string joined;
  // At most one more byte per line end, a last line end, and the terminator: made at its size.
  std::size_t lineEnds = 0;
  for (const char c : contents) lineEnds += c == '\n' || c == '\r' ? 1 : 0;
  joined.reserve(contents.size() + lineEnds + 5);
  std::size_t start = 0;
  while (start < contents.size()) {
    const std::size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      joined.append(contents.substr(start)).append("\r\n");
      break;
    }
    joined.append(contents.substr(start, end - start)).append("\r\n");
    start = end + 1;
    if (contents[end] == '\r' && start < contents.size() && contents[start] == '\n') ++start;
  }
  // Without its last line end.
  if (!joined.empty()) joined.resize(joined.size() - 2);
  joined.append("\n.\n");
  return joined;
}

}  // namespace brindvel
