/*
 * Words a failed handshake for a warning, telling a client that left from a TLS error.
 */
#include "net/TlsStream.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

namespace brindvel {

std::string TlsHandshakeFailure(TlsStream& stream, const std::error_code& error) {
  if (error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
      error == asio::error::connection_reset) {
    return "the client closed the connection during the handshake";
  }
  std::string reason = error.message();
  const long verified = SSL_get_verify_result(stream.native_handle());
  // The result is also X509_V_OK when no certificate was presented, so the suffix appears only
  // after a check that failed.
  if (verified != X509_V_OK) reason += ": " + std::string(X509_verify_cert_error_string(verified));
  return reason;
}

}  // namespace brindvel
