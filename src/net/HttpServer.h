#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "net/ConnectionListener.h"
#include "net/HttpConnection.h"

namespace brindvel {

// An HTTP/1.1 server on all local addresses (IPv6 and IPv4), or HTTPS with a TLS context, on the
// thread of its loop: that thread accepts, reads and writes every connection, and the handler is
// called there; a handler with slow work hands it to other threads and answers from there.
class HttpServer : private ConnectionListener::Connections {
 public:
  HttpServer(asio::io_context& context, HttpHandler handler, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void SetPort(std::int64_t port) { FPort = port; }
  // HTTPS with this context from the next activation on; none: plain HTTP.
  void SetTls(std::shared_ptr<asio::ssl::context> context) { FTls = std::move(context); }
  // Where the output its clients leave unread is counted with the other servers'; before opening.
  void SetOutputBudget(OutputBudget& budget) { FBudget = &budget; }
  // The rules for connections: allow list, cap, idle time-out, where warnings go and what counts.
  ConnectionGate& Gate() { return FListener.Gate(); }
  // Activating opens the port (throws when it cannot be opened); it may run before the loop does.
  // Deactivating closes the port and every connection: on the loop's thread, or once the loop
  // no longer runs.
  void SetActive(bool active);
  bool Active() const;
  std::uint16_t LocalPort() const { return FListener.LocalPort(); }

 private:
  void Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) override;
  void Close(ConnectionTable::Id id) override;
  void CloseAll();

  const HttpHandler FHandler;
  const HttpLimits FLimits;
  std::int64_t FPort = 0;
  std::shared_ptr<asio::ssl::context> FTls;
  OutputBudget* FBudget = nullptr;

  ConnectionListener FListener;
  std::atomic<bool> FActive{false};

  // The loop's thread only.
  std::map<ConnectionTable::Id, std::shared_ptr<HttpConnection>> FConnections;
};

}  // namespace brindvel
