#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <cstddef>
#include <functional>
#include <memory>

#include "net/ConnectionGate.h"
#include "net/ConnectionTable.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"
#include "net/OutputBudget.h"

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

// One client of the HTTP server, over plain TCP or TLS. Lives on the loop's thread: over TLS it
// first completes the handshake (a failed one is told to the gate); it then reads until a request
// head is complete, has it answered (the connection is not idle meanwhile), then takes the next one
// already received (pipelining) or reads on. It never reads while an answer is on its way, so it
// holds at most one request head of bytes. Each byte received and each answer sent tells the table
// that it waits for its client again, so a client that neither sends nor takes its answer for the
// idle time-out loses the connection; a handshake must end within the idle time-out too.
class HttpConnection {
 public:
  // Why a connection is ended from outside.
  enum class Ending {
    kServer,  // the server closes
    kRules,   // the gate's rules (idle time-out, cap, allow list): a handshake under way failed
  };
  using ClosedHandler = std::function<void(ConnectionTable::Id)>;

  // What the connection is given by its server; the references outlive it.
  struct Parts {
    const HttpHandler& handler;
    const HttpLimits& limits;
    ConnectionGate& gate;
    ConnectionTable::Id id;
    ClosedHandler onClosed;
    // Where the answer on its way is counted; none: not counted.
    OutputBudget* budget = nullptr;
  };

  virtual ~HttpConnection() = default;
  virtual void Start() = 0;
  // Ends the connection at once; the table and the server forget it.
  virtual void Close(Ending ending) = 0;
};

// A connection over the socket, or over TLS with the context when there is one.
std::shared_ptr<HttpConnection> MakeHttpConnection(asio::ip::tcp::socket socket,
                                                   HttpConnection::Parts parts,
                                                   const std::shared_ptr<asio::ssl::context>& tls);

}  // namespace brindvel
