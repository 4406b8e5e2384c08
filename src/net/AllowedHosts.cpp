/*
 * Parses the list of permitted peers and matches addresses against it. Parse turns each entry into
 * 16 bytes and a prefix length, with IPv4 in its mapped IPv6 form; Admits brings the peer into the
 * same form and compares the leading bits. One comparison therefore serves both families.
 */
#include "net/AllowedHosts.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "lib/SplitFields.h"

namespace brindvel {
namespace {

using Bytes = std::array<std::uint8_t, 16>;
constexpr unsigned kMappedPrefixBits = 96;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// At most three decimal digits no greater than the limit.
std::optional<unsigned> SmallNumber(std::string_view text, unsigned limit) {
  // Three digits at most also keep the sum far from overflow. A leading zero does not mean octal:
  // "010" is 10.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned number = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > limit) return std::nullopt;
  return number;
}

Bytes Mapped(const asio::ip::address_v4& address) {
  return asio::ip::make_address_v6(asio::ip::v4_mapped, address).to_bytes();
}

// Four dotted decimal numbers, nothing else (no octal, no short forms).
std::optional<Bytes> ParseIpv4(std::string_view text) {
  asio::ip::address_v4::bytes_type bytes{};
  for (std::size_t part = 0; part < 4; ++part) {
    const std::size_t dot = text.find('.');
    // The first three parts need a dot after them and the last must have none: "1.2.3" fails at
    // its third part, "1.2.3.4.5" at its fourth.
    if ((part < 3) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = SmallNumber(text.substr(0, dot), 255);
    if (!number) return std::nullopt;
    bytes[part] = static_cast<std::uint8_t>(*number);
    text.remove_prefix(part < 3 ? dot + 1 : text.size());
  }
  return Mapped(asio::ip::address_v4(bytes));
}

std::optional<Bytes> ParseIpv6(std::string_view text) {
  // Hexadecimal groups, colons and an IPv4 tail only: no zone, nothing the system's own parser
  // might read more loosely on one platform than on another.
  for (const char c : text) {
    if (!IsDigit(c) && c != ':' && c != '.' && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F'))
      return std::nullopt;
  }
  std::error_code error;
  const auto address = asio::ip::make_address_v6(std::string(text), error);
  if (error) return std::nullopt;
  return address.to_bytes();
}

}  // namespace

AllowedHosts AllowedHosts::Parse(std::string_view text) {
  AllowedHosts hosts;
  for (const std::string_view entry : SplitList(text)) {
    const std::size_t slash = entry.find('/');
    const std::string_view address = entry.substr(0, slash);
    const bool ipv6 = address.find(':') != std::string_view::npos;
    const auto bytes = ipv6 ? ParseIpv6(address) : ParseIpv4(address);
    const unsigned familyBits = ipv6 ? 128 : 32;
    std::optional<unsigned> prefix = familyBits;
    if (slash != std::string_view::npos) prefix = SmallNumber(entry.substr(slash + 1), familyBits);
    if (!bytes || !prefix) {
      throw std::invalid_argument("AllowedHosts entry \"" + std::string(entry) +
                                  "\" is not an address or an address range");
    }
    hosts.FRanges.push_back({*bytes, ipv6 ? *prefix : *prefix + kMappedPrefixBits});
  }
  return hosts;
}

bool AllowedHosts::Admits(const asio::ip::address& peer) const {
  if (FRanges.empty()) return true;
  const Bytes bytes = peer.is_v4() ? Mapped(peer.to_v4()) : peer.to_v6().to_bytes();
  for (const Range& range : FRanges) {
    unsigned bits = range.prefixBits;
    bool same = true;
    for (std::size_t i = 0; same && bits > 0; ++i) {
      const unsigned take = bits < 8 ? bits : 8;
      const auto mask = static_cast<std::uint8_t>(0xFF << (8 - take));
      same = ((bytes[i] ^ range.bytes[i]) & mask) == 0;
      bits -= take;
    }
    if (same) return true;
  }
  return false;
}

}  // namespace brindvel
