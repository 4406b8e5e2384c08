#include "net/RequestServer.h"

#include <asio/dispatch.hpp>

#include "net/ListeningSocket.h"

namespace brindvel {

// One client connection, kept alive by its pending wait.
class RequestServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, const ReadHandler& onClientRead)
      : FSocket(std::move(socket)), FOnClientRead(onClientRead) {
    // A send never waits: what the socket does not take at once is not retried. Set once, as
    // every connection costs system calls and a checker opens one per request.
    std::error_code ignored;
    FSocket.non_blocking(true, ignored);
  }

  void WaitForData() {
    FSocket.async_wait(asio::ip::tcp::socket::wait_read,
                       [self = shared_from_this()](const std::error_code& error) {
                         if (!error) self->ClientRead();
                       });
  }

 private:
  void ClientRead() {
    std::error_code error;
    const std::size_t waiting = FSocket.available(error);
    // Readable with nothing waiting: the peer has closed, or the connection failed.
    if (error || waiting == 0) return Close();
    std::string request(waiting, '\0');
    const std::size_t received = FSocket.receive(asio::buffer(request), 0, error);
    if (error) return Close();
    request.resize(received);
    FOnClientRead(std::move(request), [self = shared_from_this()](std::string reply) {
      // Runs at once when the reply comes from the loop's own thread.
      asio::dispatch(self->FSocket.get_executor(),
                     [self, reply = std::move(reply)] { self->Answer(reply); });
    });
  }

  void Answer(const std::string& reply) {
    if (!FSocket.is_open()) return;
    if (!reply.empty()) {
      // One send; the replies are short.
      std::error_code error;
      FSocket.send(asio::buffer(reply), 0, error);
      if (error && error != asio::error::would_block) return Close();
    }
    WaitForData();
  }

  void Close() {
    std::error_code ignored;
    FSocket.close(ignored);
  }

  asio::ip::tcp::socket FSocket;
  ReadHandler FOnClientRead;
};

RequestServer::RequestServer(asio::io_context& context, ReadHandler onClientRead)
    : FAcceptor(context), FOnClientRead(std::move(onClientRead)) {}

RequestServer::~RequestServer() {
  SetActive(false);
}

void RequestServer::SetActive(bool active) {
  if (active == Active()) return;
  if (!active) {
    std::error_code ignored;
    FAcceptor.close(ignored);
    return;
  }
  try {
    OpenListenerOnAllAddresses(FAcceptor, FPort);
  } catch (...) {
    std::error_code ignored;
    FAcceptor.close(ignored);
    throw;
  }
  Accept();
}

std::uint16_t RequestServer::LocalPort() const {
  std::error_code error;
  const auto endpoint = FAcceptor.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void RequestServer::Accept() {
  FAcceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted || !FAcceptor.is_open()) return;
    if (!error) std::make_shared<Connection>(std::move(socket), FOnClientRead)->WaitForData();
    Accept();
  });
}

}  // namespace brindvel
