#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <string>
#include <system_error>
#include <type_traits>

namespace brindvel {

// A TLS connection of the agent, as its server end.
using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Whether a server's connection of this stream type speaks TLS, and the socket under it.
template <typename Stream>
constexpr bool kOverTls = std::is_same_v<Stream, TlsStream>;
inline asio::ip::tcp::socket& Socket(asio::ip::tcp::socket& socket) {
  return socket;
}
inline asio::ip::tcp::socket& Socket(TlsStream& stream) {
  return stream.next_layer();
}

// Why the handshake on the stream failed, for a warning: the client went away, or OpenSSL's
// reason, with the certificate check's own reason when the client's certificate was refused.
std::string TlsHandshakeFailure(TlsStream& stream, const std::error_code& error);

}  // namespace brindvel
