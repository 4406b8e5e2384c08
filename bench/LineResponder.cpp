/*
 * Serves a small line protocol on one loop thread: each connection writes a greeting, then
 * alternates between reading a line and writing its answer, so one operation is pending at a time.
 * Handlers hold a shared pointer to their connection, which therefore lives as long as something
 * is pending for it.
 */
#include "LineResponder.h"

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <istream>
#include <memory>
#include <string>

namespace brindvel::bench {
namespace {

using asio::ip::tcp;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, asio::thread_pool& pool)
      : FSocket(std::move(socket)), FPool(pool) {}

  void Start() { Write("# munin node at WS01\r\n"); }

 private:
  void Write(std::string text) {
    // The text is kept in a member because async_write only refers to the buffer, which must last
    // until the handler runs.
    FOut = std::move(text);
    asio::async_write(FSocket, asio::buffer(FOut), [self = shared_from_this()](auto error, auto) {
      if (!error) self->Read();
    });
  }

  void Read() {
    asio::async_read_until(FSocket, FIn, '\n', [self = shared_from_this()](auto error, auto) {
      if (error) return;
      std::string line;
      // Extracting through the stream consumes just this line; bytes of a following one stay in
      // FIn for the next read.
      std::istream in(&self->FIn);
      std::getline(in, line);
      self->Answer(line);
    });
  }

  void Answer(const std::string& line) {
    // Starting no further operation releases the last reference, and the socket closes with the
    // connection.
    if (line == "quit") return;
    if (line != "list") return Write(line == "cap" ? "cap\n" : "# Unknown command\n");
    asio::post(FPool, [self = shared_from_this()] {
      // The write is posted back so that the socket is used on the loop's thread only.
      asio::post(self->FSocket.get_executor(), [self] { self->Write("\n"); });
    });
  }

  tcp::socket FSocket;
  asio::thread_pool& FPool;
  asio::streambuf FIn;
  std::string FOut;
};

void Accept(tcp::acceptor& acceptor, asio::thread_pool& pool) {
  acceptor.async_accept([&acceptor, &pool](auto error, tcp::socket socket) {
    if (error) return;
    std::make_shared<Connection>(std::move(socket), pool)->Start();
    Accept(acceptor, pool);
  });
}

}  // namespace

LineResponder::LineResponder() {
  auto acceptor =
      std::make_shared<tcp::acceptor>(FLoop, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  FPort = acceptor->local_endpoint().port();
  Accept(*acceptor, FPool);
  // The accept handlers hold a plain reference to the acceptor; this capture keeps it alive while
  // the loop runs.
  FThread = std::thread([this, acceptor] { FLoop.run(); });
}

LineResponder::~LineResponder() {
  FLoop.stop();
  FThread.join();
  FPool.join();
}

}  // namespace brindvel::bench
