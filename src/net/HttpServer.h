#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/ConnectionListener.h"
#include "net/HttpConnection.h"

namespace brindvel {

// An HTTP/1.1 server on all local addresses (IPv6 and IPv4). One thread of its own accepts,
// reads and answers every connection; the handler runs on that thread, one request at a time.
class HttpServer : private ConnectionListener::Connections {
 public:
  explicit HttpServer(HttpHandler handler, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void SetPort(std::int64_t port) { FPort = port; }
  // The rules for connections: allow list, cap, idle time-out, where warnings go and what counts.
  ConnectionGate& Gate() { return FListener.Gate(); }
  // Activating opens the port and starts the thread (throws when the port cannot be opened);
  // deactivating closes the port and every connection, and waits for the thread.
  void SetActive(bool active);
  bool Active() const;
  std::uint16_t LocalPort() const { return FListener.LocalPort(); }

 private:
  void Admit(asio::ip::tcp::socket socket, ConnectionTable::Id id) override;
  void Close(ConnectionTable::Id id) override;
  void CloseAll();

  const HttpHandler FHandler;
  const HttpLimits FLimits;
  std::int64_t FPort = 0;

  asio::io_context FContext;
  ConnectionListener FListener;
  std::thread FThread;
  mutable std::mutex FLock;  // guards FActive against concurrent activation
  bool FActive = false;

  // The server's thread only.
  std::map<ConnectionTable::Id, std::shared_ptr<HttpConnection>> FConnections;
};

}  // namespace brindvel
