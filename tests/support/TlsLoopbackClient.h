#pragma once

#include <openssl/ssl.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace brindvel::testing {

// A TLS client for loopback tests: it trusts the test CA, checks the server's certificate for
// 127.0.0.1 and presents one of the test certificates when named. Every wait is bounded, so a
// server that misbehaves fails the test instead of hanging it.
class TlsLoopbackClient {
 public:
  static constexpr std::chrono::milliseconds kPatience{5000};

  // Connects to 127.0.0.1 from the local address, such as 127.0.0.2; throws when the connection
  // fails. It presents the named test certificate ("client", "stranger"), none when empty. A
  // receive buffer this small (bytes) makes the server's writes find the socket full (0: the
  // system's).
  explicit TlsLoopbackClient(std::uint16_t port, const std::string& certificate = "",
                             const std::string& from = "127.0.0.1", int receiveBuffer = 0);

  // Offers a session of an earlier connection to resume; before the handshake.
  void Resume(const std::shared_ptr<SSL_SESSION>& session);

  // The client's side of the handshake: timed_out when it does not end within the patience.
  std::error_code Handshake();
  // All of the text; the error when the server has ended the connection.
  std::error_code Send(const std::string& text);
  // Receives until the text ends with the terminator, the connection ends or the patience ends.
  std::string ReceiveUntil(const std::string& terminator);
  // Receives until that many bytes (or more) came, the connection ends or the patience ends.
  std::string ReceiveBytes(std::size_t count);
  // True when the server ends the connection within the patience (anything before is discarded);
  // cleanly when it said so first (close_notify).
  bool SeesClose(bool* cleanly = nullptr);
  // The session, for a later connection to resume (under TLS 1.3 known once a reply was read).
  std::shared_ptr<SSL_SESSION> Session();
  bool Resumed();
  // The serial of the certificate the server presented (see CertificateFacts.h).
  std::string PeerSerial();

 private:
  // Runs the loop until the operation has set its result, or the patience ends (then cancels it).
  std::error_code Wait(std::optional<std::error_code>& result);
  // One read of decrypted bytes appended to text; false when the connection ended.
  bool ReadSome(std::string& text, std::error_code& error);

  asio::io_context FContext;
  asio::ssl::context FTls{asio::ssl::context::tls_client};
  // Made once the context holds the client's certificate, which a stream takes when it is made.
  std::optional<asio::ssl::stream<asio::ip::tcp::socket>> FConnection;
  asio::ssl::stream<asio::ip::tcp::socket>& FStream;
};

}  // namespace brindvel::testing
