#include "net/RequestServer.h"

#include <algorithm>
#include <asio/dispatch.hpp>

namespace brindvel {

// One client connection, owned by the server's table of connections until it closes; its pending
// wait and a reply still to come keep it alive a little longer.
class RequestServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(RequestServer& server, ConnectionTable::Id id, asio::ip::tcp::socket socket)
      : FServer(server), FId(id), FSocket(std::move(socket)) {
    // A send never waits: what the socket does not take at once is not retried. Set once, as
    // every connection costs system calls and a checker opens one per request.
    std::error_code ignored;
    FSocket.non_blocking(true, ignored);
  }

  void WaitForData() {
    FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now());
    FSocket.async_wait(asio::ip::tcp::socket::wait_read,
                       [self = shared_from_this()](const std::error_code& error) {
                         if (!error && self->FSocket.is_open()) self->ClientRead();
                       });
  }

  // Without a word: the server closes it (idle, evicted, or the server ends).
  void Close() {
    std::error_code ignored;
    FSocket.close(ignored);
  }

 private:
  void ClientRead() {
    std::error_code error;
    const std::size_t waiting = FSocket.available(error);
    // Readable with nothing waiting: the peer has closed, or the connection failed.
    if (error || waiting == 0) return FServer.Close(FId);
    // One byte past the cap tells a request that is too long.
    const std::size_t cap = FServer.FMaxRequestBytes;
    std::string request(cap == 0 ? waiting : std::min(waiting, cap + 1), '\0');
    const std::size_t received = FSocket.receive(asio::buffer(request), 0, error);
    if (error) return FServer.Close(FId);
    request.resize(received);
    FServer.Gate().Table().Answering(FId);
    if (cap != 0 && received > cap) {
      request.resize(cap);
      Send(FServer.FOnOversize(request));
      return FServer.Close(FId);
    }
    FServer.FOnClientRead(std::move(request), [self = shared_from_this()](std::string reply) {
      // Runs at once when the reply comes from the loop's own thread.
      asio::dispatch(self->FSocket.get_executor(),
                     [self, reply = std::move(reply)] { self->Answer(reply); });
    });
  }

  void Answer(const std::string& reply) {
    // Closed meanwhile: evicted, idle (it was not), or the server has ended.
    if (!FSocket.is_open()) return;
    if (!Send(reply)) return FServer.Close(FId);
    WaitForData();
  }

  // One send; the replies are short. False when the connection has failed.
  bool Send(const std::string& reply) {
    if (reply.empty()) return true;
    std::error_code error;
    FSocket.send(asio::buffer(reply), 0, error);
    return !error || error == asio::error::would_block;
  }

  RequestServer& FServer;
  const ConnectionTable::Id FId;
  asio::ip::tcp::socket FSocket;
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

void RequestServer::Admit(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  auto connection = std::make_shared<Connection>(*this, id, std::move(socket));
  FConnections.emplace(id, connection);
  connection->WaitForData();
}

void RequestServer::Close(ConnectionTable::Id id) {
  Gate().Table().Remove(id);
  const auto found = FConnections.find(id);
  if (found == FConnections.end()) return;
  found->second->Close();
  FConnections.erase(found);
}

}  // namespace brindvel
