#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>

namespace brindvel {

// Opens an acceptor on the address and port. Fails with std::system_error when the port cannot
// be bound and with std::out_of_range for a port outside 0 to 65535, leaving the acceptor closed.
// An IPv6 address takes IPv4 peers too unless v6Only, which a list that names IPv4 addresses of
// its own needs: "::" beside "0.0.0.0" would else take the IPv4 port twice.
void OpenListener(asio::ip::tcp::acceptor& acceptor, const asio::ip::address& address,
                  std::int64_t port, bool v6Only = false);

// All local addresses: IPv6 and IPv4 through one dual-stack socket where the system has IPv6.
void OpenListenerOnAllAddresses(asio::ip::tcp::acceptor& acceptor, std::int64_t port);

}  // namespace brindvel
