#include "net/HttpServer.h"

#include <asio/post.hpp>

#include "net/ContextRunner.h"

namespace brindvel {

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits)
    : FHandler(std::move(handler)), FLimits(limits), FListener(FContext, *this) {}

HttpServer::~HttpServer() {
  SetActive(false);
}

bool HttpServer::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

void HttpServer::SetActive(bool active) {
  std::lock_guard lock(FLock);
  if (active == FActive) return;
  if (active) {
    FListener.OpenOnAllAddresses(FPort);
    FActive = true;
    FContext.restart();
    FThread = std::thread([this] { RunSurvivingFailures(FContext); });
    return;
  }
  FActive = false;
  // Everything belongs to the server's thread: close it there, and the thread runs out of work.
  asio::post(FContext, [this] { CloseAll(); });
  FThread.join();
}

void HttpServer::Admit(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  auto connection = std::make_shared<HttpConnection>(
      std::move(socket), FHandler, FLimits, Gate().Table(), id,
      [this](ConnectionTable::Id closed) { FConnections.erase(closed); });
  FConnections.emplace(id, connection);
  connection->Start();
}

void HttpServer::Close(ConnectionTable::Id id) {
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    found->second->Close();
  }
}

void HttpServer::CloseAll() {
  FListener.Close();
  // Closing takes each connection out of the map, so close from a copy.
  const auto connections = FConnections;
  for (const auto& [id, connection] : connections) connection->Close();
}

}  // namespace brindvel
