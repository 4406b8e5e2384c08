#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brindvel {

// The request socket: an event-driven TCP server on all local addresses whose events run on the
// message loop. Each read event takes exactly the bytes waiting at that moment as one request and
// answers with one send; the connection stays open and keeps no state between events. A connection
// has at most one request in flight: it is not read again until that request is answered.
class RequestServer {
 public:
  // Answers one request on its connection: call it once, from any thread, while the message loop
  // still exists. An empty reply sends nothing.
  using ReplyFunction = std::function<void(std::string reply)>;
  // Takes one request; answers at once, or later from another thread.
  using ReadHandler = std::function<void(std::string request, ReplyFunction reply)>;

  RequestServer(asio::io_context& context, ReadHandler onClientRead);
  ~RequestServer();

  void SetPort(std::int64_t port) { FPort = port; }
  bool Active() const { return FAcceptor.is_open(); }
  // Opening fails with an exception when the port cannot be bound.
  void SetActive(bool active);
  // The bound port (useful when port 0 let the system choose).
  std::uint16_t LocalPort() const;

 private:
  class Connection;
  void Accept();

  asio::ip::tcp::acceptor FAcceptor;
  ReadHandler FOnClientRead;
  std::int64_t FPort = 0;
};

}  // namespace brindvel
