#include "net/HttpConnection.h"

#include <array>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "net/LingeringClose.h"
#include "net/TlsStream.h"

namespace brindvel {
namespace {

// The connection over one kind of stream: the plain socket, or TLS over it. Both read and write
// only through the stream's asynchronous operations, which keep a TLS record whole however little
// the socket takes at a time.
template <typename Stream>
class StreamConnection final : public HttpConnection,
                               public std::enable_shared_from_this<StreamConnection<Stream>> {
 public:
  template <typename... StreamArguments>
  StreamConnection(Parts parts, StreamArguments&&... stream)
      : FStream(std::forward<StreamArguments>(stream)...),
        FParts(std::move(parts)),
        FShare(FParts.budget, [this] {
          // It may have ended by the time the close runs.
          asio::post(FStream.get_executor(), [weak = this->weak_from_this()] {
            const auto self = weak.lock();
            if (!self || self->FClosed) return;
            self->FParts.gate.ClosedForOutputBudget();
            self->Close(Ending::kServer);
          });
        }) {
    // Named when a handshake fails; a plain connection never asks.
    if constexpr (kOverTls<Stream>) {
      std::error_code gone;
      FPeer = Socket(FStream).remote_endpoint(gone).address();
      // TLS writes small records of its own (session tickets) just before the first answer, which
      // would otherwise wait for the client's delayed acknowledgement. Answers go out whole.
      Socket(FStream).set_option(asio::ip::tcp::no_delay(true), gone);
    }
  }

  // The context the stream was made with, for the connection to keep whatever the server serves
  // new connections with.
  void KeepTlsContext(std::shared_ptr<asio::ssl::context> context) { FTls = std::move(context); }

  void Start() override {
    if constexpr (kOverTls<Stream>) {
      if (!FParts.gate.BeginHandshake(FPeer)) return Close(Ending::kServer);
      FHandshaking = true;
      FStream.async_handshake([self = this->shared_from_this()](const std::error_code& error) {
        if (self->FClosed) return;
        self->FHandshaking = false;
        self->FParts.gate.EndHandshake();
        if (!error) return self->Read();
        self->FParts.gate.HandshakeFailed(self->FPeer, TlsHandshakeFailure(self->FStream, error));
        self->Close(Ending::kServer);
      });
    } else {
      Read();
    }
  }

  void Close(Ending ending) override {
    if (FClosed) return;
    FClosed = true;
    // The server lets its reference go below; this one keeps the connection until the end.
    const auto self = this->shared_from_this();
    if (FHandshaking) {
      FHandshaking = false;
      FParts.gate.EndHandshake();
      if (ending == Ending::kRules) {
        FParts.gate.HandshakeFailed(FPeer,
                                    "not completed within the connection rules (idle "
                                    "time-out, connection cap or allow list)");
      }
    }
    FParts.gate.Table().Remove(FParts.id);
    std::error_code ignored;
    Socket(FStream).shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    Socket(FStream).close(ignored);
    FParts.onClosed(FParts.id);
  }

 private:
  void MarkWaiting() { FParts.gate.Table().Waiting(FParts.id, ConnectionTable::Clock::now()); }

  void Read() {
    FStream.async_read_some(
        asio::buffer(FChunk),
        [self = this->shared_from_this()](const std::error_code& error, std::size_t received) {
          if (self->FClosed) return;
          if (error) return self->Close(Ending::kServer);
          self->MarkWaiting();
          self->FPending.append(self->FChunk.data(), received);
          self->Process();
        });
  }

  void Process() {
    const HttpParseResult parsed = ParseHttpRequest(FPending);
    switch (parsed.status) {
      case HttpParseStatus::kIncomplete:
        Read();
        return;
      case HttpParseStatus::kMalformed:
        FPending.clear();
        Send(FormatHttpResponse(HttpErrorResponse(400), false, false), false);
        return;
      case HttpParseStatus::kComplete:
        FPending.erase(0, parsed.consumed);
        Answer(parsed.request);
        return;
    }
  }

  void Answer(const HttpRequest& request) {
    const bool keepAlive =
        request.keepAlive && ++FAnswered < FParts.limits.maxRequestsPerConnection;
    const bool headOnly = request.method == "HEAD";
    FParts.gate.Table().Answering(FParts.id);
    const HttpRespond respond = [self = this->shared_from_this(), headOnly,
                                 keepAlive](HttpResponse response) {
      // Runs at once when the response comes from the loop's own thread.
      asio::dispatch(self->FStream.get_executor(),
                     [self, headOnly, keepAlive, response = std::move(response)] {
                       if (self->FClosed) return;
                       self->Send(FormatHttpResponse(response, headOnly, keepAlive), keepAlive);
                     });
    };
    try {
      FParts.handler(request, respond);
    } catch (...) {
      // A failed answer ends this exchange only.
      respond(HttpErrorResponse(500));
    }
  }

  void Send(std::string text, bool keepAlive) {
    FOutgoing = std::move(text);
    FShare.Hold(FOutgoing.size());
    asio::async_write(
        FStream, asio::buffer(FOutgoing),
        [self = this->shared_from_this(), keepAlive](const std::error_code& error, std::size_t) {
          self->FShare.Release(self->FOutgoing.size());
          self->FOutgoing = std::string();
          if (self->FClosed) return;
          if (error) return self->Close(Ending::kServer);
          self->MarkWaiting();
          if (keepAlive) return self->Process();
          self->FPending.clear();
          self->End();
        });
  }

  // After the last reply: TLS says it ends (close_notify, and the client's answer to it, within
  // the idle time-out), then the socket sends nothing more and drops what the client still sends
  // for a while, so unread bytes do not turn the close into a reset that could destroy the reply
  // on its way.
  void End() {
    if constexpr (kOverTls<Stream>) {
      FStream.async_shutdown([self = this->shared_from_this()](const std::error_code&) {
        if (!self->FClosed) self->Linger();
      });
    } else {
      Linger();
    }
  }

  void Linger() {
    CloseAfterReply(Socket(FStream), this->shared_from_this(), [this] { Close(Ending::kServer); });
  }

  // Outlives the stream made with it.
  std::shared_ptr<asio::ssl::context> FTls;
  Stream FStream;
  Parts FParts;
  asio::ip::address FPeer;
  std::array<char, 4096> FChunk{};
  std::string FPending;
  std::string FOutgoing;
  OutputBudget::Share FShare;
  std::size_t FAnswered = 0;
  bool FHandshaking = false;
  bool FClosed = false;
};

}  // namespace

std::shared_ptr<HttpConnection> MakeHttpConnection(asio::ip::tcp::socket socket,
                                                   HttpConnection::Parts parts,
                                                   const std::shared_ptr<asio::ssl::context>& tls) {
  if (!tls) {
    return std::make_shared<StreamConnection<asio::ip::tcp::socket>>(std::move(parts),
                                                                     std::move(socket));
  }
  auto connection =
      std::make_shared<StreamConnection<TlsStream>>(std::move(parts), std::move(socket), *tls);
  connection->KeepTlsContext(tls);
  return connection;
}

}  // namespace brindvel
