#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/ConnectionCounters.h"
#include "net/HttpConnection.h"

namespace brindvel {

// An HTTP/1.1 server on all local addresses (IPv6 and IPv4). One thread of its own accepts,
// reads and answers every connection; the handler runs on that thread, one request at a time.
class HttpServer {
 public:
  HttpServer(HttpHandler handler, ConnectionCounters& counters, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void SetPort(std::int64_t port) { FPort = port; }
  // Activating opens the port and starts the thread (throws when the port cannot be opened);
  // deactivating closes the port and every connection, and waits for the thread.
  void SetActive(bool active);
  bool Active() const;
  std::uint16_t LocalPort() const;

 private:
  void Serve();
  void Accept();
  void Admit(asio::ip::tcp::socket socket);
  // At the cap, the connection that has waited longest for its client goes first.
  void EvictLongestIdle();
  void CloseAll();

  const HttpHandler FHandler;
  ConnectionCounters& FCounters;
  const HttpLimits FLimits;
  std::int64_t FPort = 0;

  asio::io_context FContext;
  asio::ip::tcp::acceptor FAcceptor;
  asio::steady_timer FAcceptPause;
  std::thread FThread;
  mutable std::mutex FLock;  // guards FActive against concurrent activation
  bool FActive = false;

  // The server's thread only.
  std::map<HttpConnection*, std::shared_ptr<HttpConnection>> FConnections;
};

}  // namespace brindvel
