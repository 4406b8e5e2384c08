#include "net/ListenAddresses.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "lib/SplitFields.h"

namespace brindvel {

std::vector<asio::ip::address> ParseListenAddresses(std::string_view text) {
  std::vector<asio::ip::address> addresses;
  bool everyAddress = false;
  for (const std::string_view entry : SplitList(text)) {
    if (entry == "*") {
      everyAddress = true;
      continue;
    }
    // Digits, hexadecimal letters, dots and colons only: no zone, nothing the system's own
    // parser might read more loosely on one platform than on another.
    const bool plain = entry.find_first_not_of("0123456789abcdefABCDEF.:") == entry.npos;
    std::error_code error;
    const auto address = asio::ip::make_address(std::string(entry), error);
    if (!plain || error) {
      throw std::invalid_argument("ListenAddress entry \"" + std::string(entry) +
                                  "\" is not an address");
    }
    // An address named twice is bound once.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(address);
  }
  if (everyAddress) addresses.clear();
  return addresses;
}

}  // namespace brindvel
