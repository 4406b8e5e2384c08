#pragma once

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

struct ssl_st;

namespace asio::ssl {
class context;
}

namespace brindvel {

// What a TLS stream's OpenSSL object reads from and writes to: the bytes the client sent before
// the handshake began (after STARTTLS), then the socket, set to non-blocking.
struct TlsTransport {
  asio::ip::tcp::socket& socket;
  std::string early;
  // Why the socket failed (a reset), or that the client has ended its side.
  std::error_code failure;
  bool ended = false;
};

// A TLS connection of the agent, as its server end, on the thread of its socket's loop. OpenSSL
// reads and writes the socket itself and the stream waits for the socket on the loop when it
// would block: between records the connection holds no buffer of its own nor one of OpenSSL's,
// only the session and its keys. A write puts each call's bytes (up to 16 KiB) in one record.
// One read and one write may be under way at once; each handler is called once, on the loop,
// and must keep the stream alive until then.
class TlsStream {
 public:
  using executor_type = asio::ip::tcp::socket::executor_type;

  // Over the socket it takes, or over its owner's (which outlives it), with a session of the
  // context (which outlives it).
  TlsStream(asio::ip::tcp::socket&& socket, asio::ssl::context& context);
  TlsStream(asio::ip::tcp::socket& socket, asio::ssl::context& context);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  executor_type get_executor() { return FTransport.socket.get_executor(); }
  asio::ip::tcp::socket& next_layer() { return FTransport.socket; }
  ssl_st* native_handle() { return FSsl; }

  // The server's handshake, on the bytes that came before it first; handler(error).
  template <typename Handler>
  void async_handshake(Handler&& handler, std::string early = {}) {
    FTransport.early = std::move(early);
    Run([this] { return Handshake(); }, Ignoring(std::forward<Handler>(handler)), false);
  }

  // Decrypted bytes, as many as a record gives; handler(error, count). The end of the stream is
  // asio's eof after the client's close_notify, stream_truncated without it.
  template <typename Handler>
  void async_read_some(asio::mutable_buffer into, Handler&& handler) {
    Run([this, into] { return Read(into); }, std::forward<Handler>(handler), false);
  }
  // The same without waiting: would_block when no whole record waits.
  std::size_t read_some(asio::mutable_buffer into, std::error_code& error) {
    return Now(Read(into), error);
  }
  // Calls handler(error) once read_some may give bytes: at once when OpenSSL may hold some
  // already, else when the socket is ready for what the last read waited for. A reader that
  // waits this way and then reads into a buffer of the moment holds none while the client is
  // idle. read_some may still say would_block (the socket held part of a record only).
  template <typename Handler>
  void async_wait_readable(Handler&& handler) {
    WhenReady(ReadWaitsFor(), std::forward<Handler>(handler));
  }

  // Writes the bytes, or their first 16 KiB, as one record; handler(error, count) once it has
  // gone to the socket whole.
  template <typename Handler>
  void async_write_some(asio::const_buffer bytes, Handler&& handler) {
    Run([this, bytes] { return Write(bytes); }, std::forward<Handler>(handler), false);
  }
  // The same without waiting: on would_block the record is made and partly sent, and the next
  // write must be of the same bytes.
  std::size_t write_some(asio::const_buffer bytes, std::error_code& error) {
    return Now(Write(bytes), error);
  }

  // Sends close_notify and waits for the client's; handler(error).
  template <typename Handler>
  void async_shutdown(Handler&& handler) {
    Run([this] { return Shutdown(); }, Ignoring(std::forward<Handler>(handler)), false);
  }

 private:
  enum class Want { kNothing, kRead, kWrite };
  // The outcome of one call into OpenSSL: done (with an error or a count), or what it waits for.
  struct Step {
    Want want = Want::kNothing;
    std::error_code error;
    std::size_t bytes = 0;
  };

  // Sets the session up over the transport, as the server, non-blocking.
  void Begin(asio::ssl::context& context);
  Step Handshake();
  Step Read(asio::mutable_buffer into);
  Step Write(asio::const_buffer bytes);
  Step Shutdown();
  Step Outcome(int result, std::size_t bytes);
  Want ReadWaitsFor() const;
  std::size_t Now(const Step& step, std::error_code& error);

  template <typename Handler>
  static auto Ignoring(Handler&& handler) {
    return [handler = std::forward<Handler>(handler)](const std::error_code& error,
                                                      std::size_t) mutable { handler(error); };
  }

  // Calls handler(error) from the loop: at once when nothing is wanted, else once the socket is
  // ready for what is.
  template <typename Handler>
  void WhenReady(Want want, Handler&& handler) {
    if (want == Want::kNothing) {
      asio::post(get_executor(), [handler = std::forward<Handler>(handler)]() mutable {
        handler(std::error_code());
      });
      return;
    }
    FTransport.socket.async_wait(
        want == Want::kRead ? asio::socket_base::wait_read : asio::socket_base::wait_write,
        std::forward<Handler>(handler));
  }

  // Calls into OpenSSL until the operation is done, waiting on the loop for the socket whenever
  // it would block; the handler is called from the loop, never from within the starting call.
  template <typename Operation, typename Handler>
  void Run(Operation operation, Handler&& handler, bool fromTheLoop) {
    const Step step = operation();
    if (step.want == Want::kNothing && fromTheLoop) return handler(step.error, step.bytes);
    WhenReady(step.want, [this, step, operation, handler = std::forward<Handler>(handler)](
                             const std::error_code& error) mutable {
      if (step.want == Want::kNothing) return handler(step.error, step.bytes);
      if (error) return handler(error, std::size_t{0});
      Run(std::move(operation), std::move(handler), true);
    });
  }

  std::optional<asio::ip::tcp::socket> FOwnSocket;
  TlsTransport FTransport;
  ssl_st* FSsl = nullptr;
  // What the last read waited for; nothing after one that gave bytes or failed.
  Want FReadWants = Want::kNothing;
};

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
