#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brindvel {

// The peers that may connect: IPv4 and IPv6 addresses and CIDR ranges. An empty list admits
// everyone. IPv4 peers and IPv4-mapped IPv6 peers (::ffff:a.b.c.d) match the same entries.
class AllowedHosts {
 public:
  // Entries separated by commas or blanks, such as "10.0.0.0/8, 192.168.1.7 ::1 fd00::/8".
  // Throws std::invalid_argument naming the first entry that is not an address or a range.
  static AllowedHosts Parse(std::string_view text);

  bool AdmitsEveryone() const { return FRanges.empty(); }
  bool Admits(const asio::ip::address& peer) const;

 private:
  // Every address as 16 bytes, IPv4 in its mapped form, so both families compare alike.
  struct Range {
    std::array<std::uint8_t, 16> bytes;
    unsigned prefixBits;
  };

  std::vector<Range> FRanges;
};

}  // namespace brindvel
