/*
 * Makes asynchronous asio operations look like blocking calls with a time limit, one at a time on
 * a private io_context. Handshake, Send and ReadSome each start an operation whose handler fills a
 * local optional, and Wait turns the loop until it is set or kPatience runs out. The receiving
 * methods and SeesClose loop over ReadSome, so the limit holds for each read, not for their whole
 * run. A timeout closes the socket, which ends the use of that client.
 */
#include "TlsLoopbackClient.h"

#include <array>
#include <asio/connect.hpp>
#include <asio/ssl/host_name_verification.hpp>
#include <asio/write.hpp>

#include "CertificateFacts.h"
#include "TestCertificates.h"

namespace brindvel::testing {

namespace {

// Hands back the context it was given, so the constructor can load it inside its initializer list,
// before the stream is made from it. The name "client" stands for client.pem and client.key.
asio::ssl::context& ClientContext(asio::ssl::context& context, const std::string& certificate) {
  const std::string& directory = TestCertificates();
  context.load_verify_file(directory + "ca.pem");
  if (!certificate.empty()) {
    context.use_certificate_chain_file(directory + certificate + ".pem");
    context.use_private_key_file(directory + certificate + ".key", asio::ssl::context::pem);
  }
  return context;
}

}  // namespace

TlsLoopbackClient::TlsLoopbackClient(std::uint16_t port, const std::string& certificate,
                                     const std::string& from, int receiveBuffer)
    : FStream(FConnection.emplace(FContext, ClientContext(FTls, certificate))) {
  FStream.set_verify_mode(asio::ssl::verify_peer);
  FStream.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  auto& socket = FStream.next_layer();
  socket.open(asio::ip::tcp::v4());
  // The size must be set before connect, since TCP settles its window scaling while connecting.
  if (receiveBuffer > 0) {
    socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
  }
  // Port 0 lets the system pick a free local port; the address is the one the server sees as its
  // peer.
  socket.bind({asio::ip::make_address(from), 0});
  socket.connect({asio::ip::address_v4::loopback(), port});
}

void TlsLoopbackClient::Resume(const std::shared_ptr<SSL_SESSION>& session) {
  SSL_set_session(FStream.native_handle(), session.get());
}

// SSL_get0_session only lends its pointer, so the shared_ptr owns the duplicate and frees it.
std::shared_ptr<SSL_SESSION> TlsLoopbackClient::Session() {
  // A copy: OpenSSL marks the connection's own session unusable when the client ends without
  // closing TLS, as the tests' clients do.
  return {SSL_SESSION_dup(SSL_get0_session(FStream.native_handle())), SSL_SESSION_free};
}

bool TlsLoopbackClient::Resumed() {
  return SSL_session_reused(FStream.native_handle()) == 1;
}

std::error_code TlsLoopbackClient::Wait(std::optional<std::error_code>& result) {
  // A loop that has run out of work stays stopped, and without the restart the next run would
  // return at once.
  FContext.restart();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!result && FContext.run_one_until(deadline) != 0) {
  }
  if (result) return *result;
  // The operation ends with the socket; its handler runs before the loop is left.
  std::error_code ignored;
  FStream.next_layer().close(ignored);
  FContext.restart();
  // The handlers write to locals of the calling method, so the cancelled operation has to finish
  // before this returns.
  FContext.run();
  return asio::error::timed_out;
}

std::string TlsLoopbackClient::PeerSerial() {
  X509* certificate = SSL_get1_peer_certificate(FStream.native_handle());
  const std::string serial = SerialOf(certificate);
  X509_free(certificate);
  return serial;
}

std::error_code TlsLoopbackClient::Handshake() {
  std::optional<std::error_code> result;
  FStream.async_handshake(asio::ssl::stream_base::client,
                          [&result](const std::error_code& error) { result = error; });
  return Wait(result);
}

std::error_code TlsLoopbackClient::Send(const std::string& text) {
  std::optional<std::error_code> result;
  asio::async_write(FStream, asio::buffer(text),
                    [&result](const std::error_code& error, std::size_t) { result = error; });
  return Wait(result);
}

bool TlsLoopbackClient::ReadSome(std::string& text, std::error_code& error) {
  std::array<char, 4096> chunk;
  std::optional<std::error_code> result;
  std::size_t received = 0;
  FStream.async_read_some(asio::buffer(chunk),
                          [&](const std::error_code& readError, std::size_t n) {
                            received = n;
                            result = readError;
                          });
  error = Wait(result);
  text.append(chunk.data(), received);
  return !error;
}

std::string TlsLoopbackClient::ReceiveUntil(const std::string& terminator) {
  std::string text;
  std::error_code error;
  // The terminator must end all that has arrived: when more bytes follow it in the same read, the
  // loop reads on.
  while (!text.ends_with(terminator) && ReadSome(text, error)) {
  }
  return text;
}

std::string TlsLoopbackClient::ReceiveBytes(std::size_t count) {
  std::string text;
  std::error_code error;
  // A read brings up to 4096 bytes, so asking for 5000 can return as many as 9095.
  while (text.size() < count && ReadSome(text, error)) {
  }
  return text;
}

bool TlsLoopbackClient::SeesClose(bool* cleanly) {
  std::string discarded;
  std::error_code error;
  while (ReadSome(discarded, error)) discarded.clear();
  // Asio reports eof only after a close_notify; a connection cut without one gives a different
  // error, which still counts as closed.
  if (cleanly != nullptr) *cleanly = error == asio::error::eof;
  return error != asio::error::timed_out;
}

}  // namespace brindvel::testing
