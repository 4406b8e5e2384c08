#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <string>
#include <system_error>

namespace brindvel {

// A TLS connection of the agent, as its server end.
using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Why the handshake on the stream failed, for a warning: the client went away, or OpenSSL's
// reason, with the certificate check's own reason when the client's certificate was refused.
std::string TlsHandshakeFailure(TlsStream& stream, const std::error_code& error);

}  // namespace brindvel
