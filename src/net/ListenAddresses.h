#pragma once

#include <asio/ip/address.hpp>
#include <string_view>
#include <vector>

namespace brindvel {

// The local addresses that the ports bind: IPv4 and IPv6 addresses separated by commas or blanks,
// such as "127.0.0.1, ::1". Empty or "*" is every address (an empty list). Throws
// std::invalid_argument naming the first entry that is not an address.
std::vector<asio::ip::address> ParseListenAddresses(std::string_view text);

}  // namespace brindvel
