#include "net/RequestServer.h"

#include <openssl/ssl.h>
#include <algorithm>
#include <array>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <type_traits>
#include <utility>

#include "net/ConnectionWriter.h"
#include "net/LingeringClose.h"
#include "net/TlsStream.h"

namespace brindvel {

// One client connection, owned by the server's table of connections until it closes; its pending
// wait and a reply still to come keep it alive a little longer. Over TLS it first completes the
// server's handshake, within the idle time-out, and then reads and writes only through the
// stream's asynchronous operations, which keep a record whole however little the socket takes.
class RequestServer::Connection {
 public:
  virtual ~Connection() = default;
  virtual void Start() = 0;
  // True while a TLS handshake is under way.
  virtual bool Handshaking() const = 0;
  virtual const asio::ip::address& Peer() const = 0;
  // Without a word: the server closes it (idle, evicted, or the server ends).
  virtual void Close() = 0;
};

template <typename Stream>
class RequestServer::StreamConnection final
    : public RequestServer::Connection,
      public std::enable_shared_from_this<StreamConnection<Stream>> {
  static constexpr WriteStart kStart =
      kOverTls<Stream> ? WriteStart::kAsynchronous : WriteStart::kAtOnce;

 public:
  template <typename... StreamArguments>
  StreamConnection(RequestServer& server, ConnectionTable::Id id, StreamArguments&&... stream)
      : FServer(server),
        FId(id),
        FTlsContext(kOverTls<Stream> ? server.FTls : nullptr),
        FStream(std::forward<StreamArguments>(stream)...),
        FWriter(
            FStream, [this] { FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now()); },
            server.FBudget,
            [&server, id, executor = Socket(FStream).get_executor()] {
              asio::post(executor, [&server, id] { server.CloseForBudget(id); });
            }) {
    std::error_code ignored;
    if constexpr (kOverTls<Stream>) {
      // Named when the handshake fails.
      FPeer = Socket(FStream).remote_endpoint(ignored).address();
      // A reply goes out whole at once, not after the client's delayed acknowledgement of the
      // records TLS writes of its own (session tickets).
      Socket(FStream).set_option(asio::ip::tcp::no_delay(true), ignored);
    } else {
      // A send never waits: the writer sends the rest when the socket can take it. Set once, as
      // every connection costs system calls and a checker opens one per request.
      FSocket().non_blocking(true, ignored);
    }
  }

  void Start() override {
    if constexpr (kOverTls<Stream>) {
      FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now());
      // Past the port's budget of handshakes under way, refused and counted.
      if (!FServer.Gate().BeginHandshake(FPeer)) return FServer.Close(FId);
      FHandshaking = true;
      FStream.async_handshake([self = this->shared_from_this()](const std::error_code& error) {
        if (!self->FSocket().is_open()) return;
        self->HandshakeEnded();
        if (!error) return self->WaitForData();
        self->FServer.Gate().HandshakeFailed(self->FPeer,
                                             TlsHandshakeFailure(self->FStream, error));
        self->FServer.Close(self->FId);
      });
    } else {
      WaitForData();
    }
  }

  bool Handshaking() const override { return FHandshaking; }
  const asio::ip::address& Peer() const override { return FPeer; }

  void Close() override {
    HandshakeEnded();
    std::error_code ignored;
    // Closing alone should end a reply still being written; Wine needs it cancelled first.
    FSocket().cancel(ignored);
    FSocket().close(ignored);
  }

 private:
  asio::ip::tcp::socket& FSocket() { return Socket(FStream); }

  void HandshakeEnded() {
    if (!FHandshaking) return;
    FHandshaking = false;
    FServer.Gate().EndHandshake();
  }

  void WaitForData() {
    FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now());
    // A read rather than a wait for readability: the reactor tries it at once and re-arms nothing,
    // which saves system calls on connections that carry one request each.
    FStream.async_read_some(
        asio::buffer(FFirstBytes),
        [self = this->shared_from_this()](const std::error_code& error, std::size_t received) {
          // Aborted: the server has closed it. Else an error or the end of the stream: the peer
          // has closed, or the connection failed.
          if (error == asio::error::operation_aborted || !self->FSocket().is_open()) return;
          if (error || received == 0) return self->FServer.Close(self->FId);
          self->ClientRead(received);
        });
  }

  void ClientRead(std::size_t received) {
    std::string request(FFirstBytes.data(), received);
    if (received == FFirstBytes.size()) ReadRest(request);
    const std::size_t cap = FServer.FMaxRequestBytes;
    FServer.Gate().Table().Answering(FId);
    if (cap != 0 && request.size() > cap) {
      request.resize(cap);
      FWriter.Write(FServer.FOnOversize(request), this->shared_from_this());
      // The rest of the request is read and dropped, so that the reply arrives before the close.
      return FWriter.WhenDrained([self = this->shared_from_this()](const std::error_code& error) {
        if (!self->FSocket().is_open()) return;
        if (error) return self->FServer.Close(self->FId);
        CloseAfterReply(self->FSocket(), self, [self] { self->FServer.Close(self->FId); });
      });
    }
    FServer.FOnClientRead(std::move(request), [self = this->shared_from_this()](std::string reply) {
      // Counted while it waits for the loop; runs at once when it comes from the loop's thread.
      std::size_t size = reply.size();
      // Past the budget this connection is closed: its reply goes now, not on the loop.
      if (!self->FWriter.Budget().Hold(size)) {
        reply = std::string();
        size = 0;
      }
      asio::dispatch(self->FStream.get_executor(),
                     [self, size, reply = std::move(reply)]() mutable {
                       self->FWriter.Budget().Release(size);
                       self->Answer(std::move(reply));
                     });
    });
  }

  // The rest of a request longer than the first read: whatever else waits now, up to a byte past
  // the cap (which tells a request that is too long). What fails here shows at the next read.
  // Over TLS that is the rest of the record already decrypted, which takes no socket operation.
  void ReadRest(std::string& request) {
    const std::size_t cap = FServer.FMaxRequestBytes;
    for (;;) {
      const std::size_t had = request.size();
      std::size_t room = cap == 0 ? kUncappedChunk : cap + 1 - std::min(had, cap + 1);
      if constexpr (kOverTls<Stream>) {
        room = std::min<std::size_t>(room, SSL_pending(FStream.native_handle()));
      }
      if (room == 0) return;
      request.resize(had + room);
      std::error_code error;
      const std::size_t received = Receive(asio::buffer(&request[had], room), error);
      request.resize(had + (error ? 0 : received));
      // Would block: nothing more waits.
      if (error || received == 0) return;
    }
  }

  std::size_t Receive(asio::mutable_buffer into, std::error_code& error) {
    if constexpr (kOverTls<Stream>) {
      return FStream.read_some(into, error);
    } else {
      return FStream.receive(into, 0, error);
    }
  }

  void Answer(std::string reply) {
    // Closed meanwhile: evicted, idle (it was not), or the server has ended.
    if (!FSocket().is_open()) return;
    // One reply at a time: nothing waits before it, so it is never refused.
    FWriter.Write(std::move(reply), this->shared_from_this());
    // The next request is read once the whole reply is sent.
    FWriter.WhenDrained([self = this->shared_from_this()](const std::error_code& error) {
      if (!self->FSocket().is_open()) return;
      if (error) return self->FServer.Close(self->FId);
      self->WaitForData();
    });
  }

  // A checker's request fits in one read of this size.
  static constexpr std::size_t kFirstRead = 512;
  static constexpr std::size_t kUncappedChunk = 64 * 1024;

  RequestServer& FServer;
  const ConnectionTable::Id FId;
  // Outlives the TLS stream made with it: a reload may give the server another context.
  std::shared_ptr<asio::ssl::context> FTlsContext;
  Stream FStream;
  ConnectionWriter<Stream, kStart> FWriter;
  std::array<char, kFirstRead> FFirstBytes;
  asio::ip::address FPeer;
  bool FHandshaking = false;
};

RequestServer::RequestServer(asio::io_context& context, ReadHandler onClientRead)
    : FOnClientRead(std::move(onClientRead)), FListener(context, *this) {}

RequestServer::~RequestServer() {
  SetActive(false);
  // Late replies find their connection closed and send nothing.
  for (auto& [id, connection] : FConnections) connection->Close();
}

void RequestServer::SetRequestCap(std::size_t maxBytes, OversizeHandler onOversize) {
  FMaxRequestBytes = maxBytes;
  FOnOversize = std::move(onOversize);
}

void RequestServer::SetActive(bool active) {
  if (active == Active()) return;
  if (active) return FListener.OpenOnAllAddresses(FPort);
  FListener.Close();
}

void RequestServer::Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  std::shared_ptr<Connection> connection;
  if (FTls) {
    connection = std::make_shared<StreamConnection<TlsStream>>(*this, id, std::move(socket), *FTls);
  } else {
    connection =
        std::make_shared<StreamConnection<asio::ip::tcp::socket>>(*this, id, std::move(socket));
  }
  FConnections.emplace(id, connection);
  connection->Start();
}

void RequestServer::CloseForBudget(ConnectionTable::Id id) {
  if (!FConnections.contains(id)) return;
  Gate().ClosedForOutputBudget();
  Close(id);
}

void RequestServer::Close(ConnectionTable::Id id) {
  Gate().Table().Remove(id);
  const auto found = FConnections.find(id);
  if (found == FConnections.end()) return;
  // Only the rules end a connection whose handshake is still under way.
  if (found->second->Handshaking()) {
    Gate().HandshakeFailed(found->second->Peer(),
                           "not completed within the connection rules (idle time-out, connection "
                           "cap or allow list)");
  }
  found->second->Close();
  FConnections.erase(found);
}

}  // namespace brindvel
