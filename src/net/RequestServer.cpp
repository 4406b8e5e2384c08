#include "net/RequestServer.h"

#include <algorithm>
#include <array>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include "net/ConnectionWriter.h"
#include "net/LingeringClose.h"

namespace brindvel {

// One client connection, owned by the server's table of connections until it closes; its pending
// wait and a reply still to come keep it alive a little longer.
class RequestServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(RequestServer& server, ConnectionTable::Id id, asio::ip::tcp::socket socket)
      : FServer(server),
        FId(id),
        FSocket(std::move(socket)),
        FWriter(
            FSocket, [this] { FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now()); },
            server.FBudget,
            [&server, id, executor = FSocket.get_executor()] {
              asio::post(executor, [&server, id] { server.CloseForBudget(id); });
            }) {
    // A send never waits: the writer sends the rest when the socket can take it. Set once, as
    // every connection costs system calls and a checker opens one per request.
    std::error_code ignored;
    FSocket.non_blocking(true, ignored);
  }

  void WaitForData() {
    FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now());
    // A read rather than a wait for readability: the reactor tries it at once and re-arms nothing,
    // which saves system calls on connections that carry one request each.
    FSocket.async_read_some(
        asio::buffer(FFirstBytes),
        [self = shared_from_this()](const std::error_code& error, std::size_t received) {
          // Aborted: the server has closed it. Else an error or the end of the stream: the peer
          // has closed, or the connection failed.
          if (error == asio::error::operation_aborted || !self->FSocket.is_open()) return;
          if (error || received == 0) return self->FServer.Close(self->FId);
          self->ClientRead(received);
        });
  }

  // Without a word: the server closes it (idle, evicted, or the server ends).
  void Close() {
    std::error_code ignored;
    // Closing alone should end a reply still being written; Wine needs it cancelled first.
    FSocket.cancel(ignored);
    FSocket.close(ignored);
  }

 private:
  void ClientRead(std::size_t received) {
    std::string request(FFirstBytes.data(), received);
    if (received == FFirstBytes.size()) ReadRest(request);
    const std::size_t cap = FServer.FMaxRequestBytes;
    FServer.Gate().Table().Answering(FId);
    if (cap != 0 && request.size() > cap) {
      request.resize(cap);
      FWriter.Write(FServer.FOnOversize(request), shared_from_this());
      // The rest of the request is read and dropped, so that the reply arrives before the close.
      return FWriter.WhenDrained([self = shared_from_this()](const std::error_code& error) {
        if (!self->FSocket.is_open()) return;
        if (error) return self->FServer.Close(self->FId);
        CloseAfterReply(self->FSocket, self, [self] { self->FServer.Close(self->FId); });
      });
    }
    FServer.FOnClientRead(std::move(request), [self = shared_from_this()](std::string reply) {
      // Counted while it waits for the loop; runs at once when it comes from the loop's thread.
      std::size_t size = reply.size();
      // Past the budget this connection is closed: its reply goes now, not on the loop.
      if (!self->FWriter.Budget().Hold(size)) {
        reply = std::string();
        size = 0;
      }
      asio::dispatch(self->FSocket.get_executor(),
                     [self, size, reply = std::move(reply)]() mutable {
                       self->FWriter.Budget().Release(size);
                       self->Answer(std::move(reply));
                     });
    });
  }

  // The rest of a request longer than the first read: whatever else waits now, up to a byte past
  // the cap (which tells a request that is too long). What fails here shows at the next read.
  void ReadRest(std::string& request) {
    const std::size_t cap = FServer.FMaxRequestBytes;
    for (;;) {
      const std::size_t had = request.size();
      const std::size_t room = cap == 0 ? kUncappedChunk : cap + 1 - std::min(had, cap + 1);
      if (room == 0) return;
      request.resize(had + room);
      std::error_code error;
      const std::size_t received = FSocket.receive(asio::buffer(&request[had], room), 0, error);
      request.resize(had + (error ? 0 : received));
      // Would block: nothing more waits.
      if (error || received == 0) return;
    }
  }

  void Answer(std::string reply) {
    // Closed meanwhile: evicted, idle (it was not), or the server has ended.
    if (!FSocket.is_open()) return;
    // One reply at a time: nothing waits before it, so it is never refused.
    FWriter.Write(std::move(reply), shared_from_this());
    // The next request is read once the whole reply is sent.
    FWriter.WhenDrained([self = shared_from_this()](const std::error_code& error) {
      if (!self->FSocket.is_open()) return;
      if (error) return self->FServer.Close(self->FId);
      self->WaitForData();
    });
  }

  // A checker's request fits in one read of this size.
  static constexpr std::size_t kFirstRead = 512;
  static constexpr std::size_t kUncappedChunk = 64 * 1024;

  RequestServer& FServer;
  const ConnectionTable::Id FId;
  asio::ip::tcp::socket FSocket;
  ConnectionWriter<asio::ip::tcp::socket> FWriter;
  std::array<char, kFirstRead> FFirstBytes;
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
  auto connection = std::make_shared<Connection>(*this, id, std::move(socket));
  FConnections.emplace(id, connection);
  connection->WaitForData();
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
  found->second->Close();
  FConnections.erase(found);
}

}  // namespace brindvel
