// AllowedHosts as an administrator may write it: a list that parses admits peers the same way
// whichever separators it uses, and an empty list admits everyone.
#include <asio/ip/address.hpp>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "net/AllowedHosts.h"

namespace {

using brindvel::AllowedHosts;

const asio::ip::address kPeers[] = {
    asio::ip::make_address("127.0.0.1"),   asio::ip::make_address("10.1.2.3"),
    asio::ip::make_address("::1"),         asio::ip::make_address("::ffff:10.1.2.3"),
    asio::ip::make_address("2001:db8::1"), asio::ip::make_address("255.255.255.255"),
    asio::ip::make_address("fe80::1"),     asio::ip::make_address("0.0.0.0"),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  AllowedHosts hosts;
  try {
    hosts = AllowedHosts::Parse(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  std::string blanks = text;
  for (char& c : blanks) {
    if (c == ',' || c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  const AllowedHosts same = AllowedHosts::Parse(blanks);
  if (same.AdmitsEveryone() != hosts.AdmitsEveryone()) std::abort();
  for (const auto& peer : kPeers) {
    if (hosts.Admits(peer) != same.Admits(peer)) std::abort();
    if (hosts.AdmitsEveryone() && !hosts.Admits(peer)) std::abort();
  }
  // A mapped peer and its IPv4 form are one peer.
  if (hosts.Admits(kPeers[1]) != hosts.Admits(kPeers[3])) std::abort();
  return 0;
}
