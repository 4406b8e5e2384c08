#include "lib/FileNamePart.h"

namespace brindvel {

std::string_view FileNamePart(std::string_view path, char separator,
                              const LeadByteTest& isLeadByte) {
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isLeadByte && isLeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;  // the trail byte belongs to the character
    } else if (path[i] == separator) {
      nameStart = i + 1;
    }
  }
  return path.substr(nameStart);
}

}  // namespace brindvel
