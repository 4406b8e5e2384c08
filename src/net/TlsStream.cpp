#include "net/TlsStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <algorithm>
#include <asio/error.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/error.hpp>
#include <cstring>
#include <new>

namespace brindvel {
namespace {

TlsTransport& TransportOf(BIO* bio) {
  return *static_cast<TlsTransport*>(BIO_get_data(bio));
}

bool WouldBlock(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

// The early bytes first, then what the socket has; a socket that has nothing now asks OpenSSL to
// retry. 0 without a retry is the end of the stream (BIO_eof says which) or a failure.
int ReadFromSocket(BIO* bio, char* into, std::size_t size, std::size_t* received) {
  TlsTransport& transport = TransportOf(bio);
  BIO_clear_retry_flags(bio);
  if (!transport.early.empty()) {
    const std::size_t count = std::min(size, transport.early.size());
    std::memcpy(into, transport.early.data(), count);
    transport.early.erase(0, count);
    if (transport.early.empty()) std::string().swap(transport.early);
    *received = count;
    return 1;
  }
  std::error_code error;
  const std::size_t count = transport.socket.read_some(asio::buffer(into, size), error);
  if (WouldBlock(error)) {
    BIO_set_retry_read(bio);
    return 0;
  }
  if (error == asio::error::eof) {
    transport.ended = true;
    return 0;
  }
  if (error) {
    transport.failure = error;
    return 0;
  }
  *received = count;
  return 1;
}

int WriteToSocket(BIO* bio, const char* bytes, std::size_t size, std::size_t* written) {
  TlsTransport& transport = TransportOf(bio);
  BIO_clear_retry_flags(bio);
  std::error_code error;
  const std::size_t count = transport.socket.write_some(asio::buffer(bytes, size), error);
  if (WouldBlock(error)) {
    BIO_set_retry_write(bio);
    return 0;
  }
  if (error) {
    transport.failure = error;
    return 0;
  }
  *written = count;
  return 1;
}

long ControlSocket(BIO* bio, int command, long, void*) {
  switch (command) {
    // Every write goes to the socket at once: nothing is held to flush.
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return TransportOf(bio).ended ? 1 : 0;
    default:
      return 0;
  }
}

int CreateSocketBio(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// The BIO of every stream, made once for the process.
const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "brindvel socket");
    if (made == nullptr || BIO_meth_set_read_ex(made, ReadFromSocket) != 1 ||
        BIO_meth_set_write_ex(made, WriteToSocket) != 1 ||
        BIO_meth_set_ctrl(made, ControlSocket) != 1 ||
        BIO_meth_set_create(made, CreateSocketBio) != 1) {
      throw std::bad_alloc();
    }
    return made;
  }();
  return method;
}

}  // namespace

TlsStream::TlsStream(asio::ip::tcp::socket&& socket, asio::ssl::context& context)
    : FOwnSocket(std::move(socket)), FTransport{*FOwnSocket, {}, {}, false} {
  Begin(context);
}

TlsStream::TlsStream(asio::ip::tcp::socket& socket, asio::ssl::context& context)
    : FTransport{socket, {}, {}, false} {
  Begin(context);
}

void TlsStream::Begin(asio::ssl::context& context) {
  std::error_code ignored;
  // OpenSSL's calls never block: the stream waits for the socket on the loop instead.
  FTransport.socket.non_blocking(true, ignored);
  FSsl = SSL_new(context.native_handle());
  BIO* bio = FSsl != nullptr ? BIO_new(SocketMethod()) : nullptr;
  if (bio == nullptr) {
    SSL_free(FSsl);
    throw std::bad_alloc();
  }
  BIO_set_data(bio, &FTransport);
  SSL_set_bio(FSsl, bio, bio);
  SSL_set_accept_state(FSsl);
  // A write makes one record of up to 16 KiB and says how much it took (a reply line is a record
  // of its own); between records OpenSSL gives its buffers back; a record comes in with as few
  // reads of the socket as its size allows.
  SSL_set_mode(FSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                         SSL_MODE_RELEASE_BUFFERS);
  SSL_set_read_ahead(FSsl, 1);
  // A write never has to read (nor a read wait on a write's progress): no renegotiation.
  SSL_set_options(FSsl, SSL_OP_NO_RENEGOTIATION);
}

TlsStream::~TlsStream() {
  SSL_free(FSsl);
}

TlsStream::Step TlsStream::Handshake() {
  ERR_clear_error();
  return Outcome(SSL_do_handshake(FSsl), 0);
}

TlsStream::Step TlsStream::Read(asio::mutable_buffer into) {
  if (into.size() == 0) return {};
  ERR_clear_error();
  std::size_t received = 0;
  const int result = SSL_read_ex(FSsl, into.data(), into.size(), &received);
  const Step step = Outcome(result, received);
  FReadWants = step.want;
  return step;
}

TlsStream::Want TlsStream::ReadWaitsFor() const {
  if (FReadWants != Want::kNothing) return FReadWants;
  // Bytes read ahead, a whole record among them or not: a read says which.
  return SSL_has_pending(FSsl) == 1 ? Want::kNothing : Want::kRead;
}

TlsStream::Step TlsStream::Write(asio::const_buffer bytes) {
  if (bytes.size() == 0) return {};
  ERR_clear_error();
  std::size_t written = 0;
  const int result = SSL_write_ex(FSsl, bytes.data(), bytes.size(), &written);
  return Outcome(result, written);
}

TlsStream::Step TlsStream::Shutdown() {
  ERR_clear_error();
  int result = SSL_shutdown(FSsl);
  // close_notify has gone: now the client's.
  if (result == 0) result = SSL_shutdown(FSsl);
  return Outcome(result, 0);
}

TlsStream::Step TlsStream::Outcome(int result, std::size_t bytes) {
  const int kind = SSL_get_error(FSsl, result);
  switch (kind) {
    case SSL_ERROR_NONE:
      return {Want::kNothing, {}, bytes};
    case SSL_ERROR_WANT_READ:
      return {Want::kRead, {}, 0};
    case SSL_ERROR_WANT_WRITE:
      return {Want::kWrite, {}, 0};
    case SSL_ERROR_ZERO_RETURN:
      return {Want::kNothing, asio::error::eof, 0};
    default:
      break;
  }
  const unsigned long queued = ERR_get_error();
  if (FTransport.failure) return {Want::kNothing, FTransport.failure, 0};
  if (kind == SSL_ERROR_SSL && ERR_GET_REASON(queued) != SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    return {Want::kNothing, {static_cast<int>(queued), asio::error::get_ssl_category()}, 0};
  }
  // The client ended its side without close_notify.
  if (FTransport.ended || kind == SSL_ERROR_SSL) {
    return {Want::kNothing, asio::ssl::error::stream_truncated, 0};
  }
  return {Want::kNothing, asio::ssl::error::unspecified_system_error, 0};
}

std::size_t TlsStream::Now(const Step& step, std::error_code& error) {
  error = step.want == Want::kNothing ? step.error : make_error_code(asio::error::would_block);
  return step.bytes;
}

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
