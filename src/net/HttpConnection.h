#pragma once

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/ConnectionCounters.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

namespace brindvel {

// How much of the server one client may hold.
struct HttpLimits {
  std::size_t maxConnections = 64;
  // Without a byte in either direction for this long a connection is closed; 0 never closes.
  std::chrono::milliseconds idleTimeout{60000};
  // Requests answered on one connection before it is closed.
  std::size_t maxRequestsPerConnection = 1000;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// One client of the HTTP server. Lives on the server's thread: it reads until a request head is
// complete, answers it, then takes the next one already received (pipelining) or reads on. It
// never reads while an answer is on its way, so it holds at most one request head of bytes.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  using ClosedHandler = std::function<void(HttpConnection*)>;

  HttpConnection(asio::ip::tcp::socket socket, const HttpHandler& handler, const HttpLimits& limits,
                 ConnectionCounters& counters, ClosedHandler onClosed);

  void Start();
  // Ends the connection at once; the server forgets it.
  void Close();
  bool Busy() const { return FBusy; }
  std::chrono::steady_clock::time_point LastActivity() const { return FLastActivity; }

 private:
  void Read();
  void Process();
  void Answer(const HttpRequest& request);
  void Send(std::string text, bool keepAlive);
  // Sends nothing more and reads until the client closes, so unread bytes do not turn the close
  // into a reset that could destroy the reply on its way.
  void Drain();
  void WatchIdleness();

  asio::ip::tcp::socket FSocket;
  asio::steady_timer FIdleTimer;
  const HttpHandler& FHandler;
  const HttpLimits& FLimits;
  ConnectionCounters& FCounters;
  ClosedHandler FOnClosed;

  std::array<char, 4096> FChunk{};
  std::string FPending;
  std::string FOutgoing;
  std::size_t FAnswered = 0;
  std::chrono::steady_clock::time_point FLastActivity;
  bool FBusy = false;
  bool FDraining = false;
  bool FClosed = false;
};

}  // namespace brindvel
