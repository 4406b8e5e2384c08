#pragma once

#include <array>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/ConnectionTable.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

namespace brindvel {

// How much of the server one connection may take, beside the connection rules of its gate.
struct HttpLimits {
  // Requests answered on one connection before it is closed.
  std::size_t maxRequestsPerConnection = 1000;
};

// Sends the response to one request: call it once, from any thread, while the loop still exists.
using HttpRespond = std::function<void(HttpResponse)>;
// Answers one request, at once or later from another thread. One that throws has not answered:
// the request gets a server error.
using HttpHandler = std::function<void(const HttpRequest&, HttpRespond)>;

// One client of the HTTP server. Lives on the loop's thread: it reads until a request head is
// complete, has it answered (the connection is not idle meanwhile), then takes the next one already
// received (pipelining) or reads on. It never reads while an answer is on its way, so it holds at
// most one request head of bytes. Each byte received and each answer sent tells the table that it
// waits for its client again, so a client that neither sends nor takes its answer for the idle
// time-out loses the connection.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  using ClosedHandler = std::function<void(ConnectionTable::Id)>;

  HttpConnection(asio::ip::tcp::socket socket, const HttpHandler& handler, const HttpLimits& limits,
                 ConnectionTable& table, ConnectionTable::Id id, ClosedHandler onClosed);

  void Start() { Read(); }
  // Ends the connection at once; the table and the server forget it.
  void Close();

 private:
  void Read();
  void Process();
  void Answer(const HttpRequest& request);
  void Send(std::string text, bool keepAlive);
  // Sends nothing more and reads until the client closes, so unread bytes do not turn the close
  // into a reset that could destroy the reply on its way.
  void Drain();
  void MarkWaiting();

  asio::ip::tcp::socket FSocket;
  const HttpHandler& FHandler;
  const HttpLimits& FLimits;
  ConnectionTable& FTable;
  const ConnectionTable::Id FId;
  ClosedHandler FOnClosed;

  std::array<char, 4096> FChunk{};
  std::string FPending;
  std::string FOutgoing;
  std::size_t FAnswered = 0;
  bool FDraining = false;
  bool FClosed = false;
};

}  // namespace brindvel
