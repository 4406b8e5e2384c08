#include "net/ListeningSocket.h"

#include <asio/ip/v6_only.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

namespace brindvel {
namespace {

#ifdef _WIN32
// No other socket may bind the port beside this one, on any address: a bind beside another
// program's (a specific address beside a wildcard one, or the reverse) fails instead of sharing
// the port, and no process can take an address of ours over. Set before the bind.
using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

asio::ip::tcp::endpoint Endpoint(const asio::ip::address& address, std::int64_t port) {
  if (port < 0 || port > 65535) throw std::out_of_range("Invalid port " + std::to_string(port));
  return {address, static_cast<std::uint16_t>(port)};
}

}  // namespace

void OpenListener(asio::ip::tcp::acceptor& acceptor, const asio::ip::address& address,
                  std::int64_t port, bool v6Only) {
  const auto endpoint = Endpoint(address, port);
  try {
    acceptor.open(endpoint.protocol());
#ifndef _WIN32
    // A restart must not wait for old connections in TIME_WAIT. (On Windows the same option would
    // let another program take the port over, so it stays off there.)
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#else
    acceptor.set_option(ExclusiveAddressUse(true));
#endif
    if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(v6Only));
    // Every accepted connection inherits it, which saves a system call per connection: a peer
    // that vanished is found out.
    acceptor.set_option(asio::socket_base::keep_alive(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (const std::system_error& failure) {
    std::error_code ignored;
    acceptor.close(ignored);
    // A busy port is put right only when the event names it.
    throw std::system_error(failure.code(), "cannot listen on port " + std::to_string(port) +
                                                " of address " + address.to_string());
  } catch (...) {
    std::error_code ignored;
    acceptor.close(ignored);
    throw;
  }
}

void OpenListenerOnAllAddresses(asio::ip::tcp::acceptor& acceptor, std::int64_t port) {
  try {
    OpenListener(acceptor, asio::ip::address_v6::any(), port);
  } catch (const std::system_error&) {
    // No IPv6 on this system: IPv4 alone.
    OpenListener(acceptor, asio::ip::address_v4::any(), port);
  }
}

}  // namespace brindvel
