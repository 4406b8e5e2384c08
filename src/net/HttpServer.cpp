#include "net/HttpServer.h"

#include <asio/post.hpp>

#include "net/ListeningSocket.h"

namespace brindvel {
namespace {

// After a failed accept (often: no file descriptor left) the next try waits, instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause{500};

}  // namespace

HttpServer::HttpServer(HttpHandler handler, ConnectionCounters& counters, HttpLimits limits)
    : FHandler(std::move(handler)),
      FCounters(counters),
      FLimits(limits),
      FAcceptor(FContext),
      FAcceptPause(FContext) {}

HttpServer::~HttpServer() {
  SetActive(false);
}

bool HttpServer::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

std::uint16_t HttpServer::LocalPort() const {
  return FCounters.port.load();
}

void HttpServer::SetActive(bool active) {
  std::lock_guard lock(FLock);
  if (active == FActive) return;
  if (active) {
    OpenListenerOnAllAddresses(FAcceptor, FPort);
    FCounters.port = FAcceptor.local_endpoint().port();
    FActive = true;
    FContext.restart();
    Accept();
    FThread = std::thread([this] { Serve(); });
    return;
  }
  FActive = false;
  // Everything belongs to the server's thread: close it there, and the thread runs out of work.
  asio::post(FContext, [this] { CloseAll(); });
  FThread.join();
  FCounters.port = 0;
}

void HttpServer::Serve() {
  for (;;) {
    try {
      FContext.run();
      return;
    } catch (...) {
      // A failure while serving one connection (such as memory for its buffers) ends only that
      // event; the server goes on.
    }
  }
}

void HttpServer::Accept() {
  FAcceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (!FAcceptor.is_open()) return;
    if (error) {
      FAcceptPause.expires_after(kAcceptPause);
      FAcceptPause.async_wait([this](const std::error_code& cancelled) {
        if (!cancelled && FAcceptor.is_open()) Accept();
      });
      return;
    }
    ++FCounters.accepted;
    try {
      Admit(std::move(socket));
    } catch (...) {
      // No memory for this connection: it alone is dropped.
    }
    Accept();
  });
}

void HttpServer::Admit(asio::ip::tcp::socket socket) {
  if (FConnections.size() >= FLimits.maxConnections) EvictLongestIdle();
  auto connection = std::make_shared<HttpConnection>(
      std::move(socket), FHandler, FLimits, FCounters,
      [this](HttpConnection* closed) { FConnections.erase(closed); });
  FConnections.emplace(connection.get(), connection);
  connection->Start();
}

void HttpServer::EvictLongestIdle() {
  HttpConnection* longest = nullptr;
  for (const auto& [key, connection] : FConnections) {
    const bool idler = longest == nullptr || (longest->Busy() && !connection->Busy()) ||
                       (longest->Busy() == connection->Busy() &&
                        connection->LastActivity() < longest->LastActivity());
    if (idler) longest = connection.get();
  }
  if (longest == nullptr) return;
  ++FCounters.evicted;
  longest->Close();
}

void HttpServer::CloseAll() {
  std::error_code ignored;
  FAcceptor.close(ignored);
  FAcceptPause.cancel();
  // Closing takes each connection out of the map, so close from a copy.
  const auto connections = FConnections;
  for (const auto& [key, connection] : connections) connection->Close();
}

}  // namespace brindvel
