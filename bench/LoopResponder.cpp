/*
 * Sends a fixed reply for each completed read, with accepting, reading and writing all on one loop
 * thread. Accept re-arms itself after each connection, and Read after each reply, so the loop has
 * work until the destructor stops it and joins the thread.
 */
#include "LoopResponder.h"

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <memory>

namespace brindvel::bench {
namespace {

using asio::ip::tcp;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const std::string& reply)
      : FSocket(std::move(socket)), FReply(reply) {}

  void Read() {
    FSocket.async_read_some(asio::buffer(FRequest),
                            [self = shared_from_this()](auto error, std::size_t received) {
                              if (error || received == 0) return;
                              std::error_code failed;
                              // This write is synchronous, so other connections wait until the
                              // reply is handed over. The error code overload makes a broken
                              // connection end quietly instead of throwing out of the loop's
                              // thread.
                              asio::write(self->FSocket, asio::buffer(self->FReply), failed);
                              if (!failed) self->Read();
                            });
  }

 private:
  tcp::socket FSocket;
  // Refers to the responder's own string, which outlasts the thread because the destructor joins
  // before members go.
  const std::string& FReply;
  std::array<char, 512> FRequest;
};

void Accept(tcp::acceptor& acceptor, const std::string& reply) {
  acceptor.async_accept([&acceptor, &reply](auto error, tcp::socket socket) {
    if (error) return;
    std::make_shared<Connection>(std::move(socket), reply)->Read();
    Accept(acceptor, reply);
  });
}

}  // namespace

LoopResponder::LoopResponder(std::string reply) : FReply(std::move(reply)) {
  auto acceptor =
      std::make_shared<tcp::acceptor>(FLoop, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  FPort = acceptor->local_endpoint().port();
  Accept(*acceptor, FReply);
  FThread = std::thread([this, acceptor] { FLoop.run(); });
}

LoopResponder::~LoopResponder() {
  FLoop.stop();
  FThread.join();
}

}  // namespace brindvel::bench
