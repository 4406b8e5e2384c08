/*
 * Holds each accepted HTTP connection in a map by id until its close erases it, and opens or ends
 * port and connections together.
 */
#include "net/HttpServer.h"

namespace brindvel {

HttpServer::HttpServer(asio::io_context& context, HttpHandler handler, HttpLimits limits)
    : FHandler(std::move(handler)), FLimits(limits), FListener(context, *this) {}

HttpServer::~HttpServer() {
  // Runs while the members still exist, since closing connections use the gate and erase
  // themselves from FConnections.
  SetActive(false);
}

bool HttpServer::Active() const {
  return FActive;
}

void HttpServer::SetActive(bool active) {
  if (active == FActive) return;
  if (active) {
    // If this throws, FActive stays false and activation can be tried again.
    FListener.OpenOnAllAddresses(FPort);
    FActive = true;
    return;
  }
  FActive = false;
  CloseAll();
}

void HttpServer::Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  auto connection = MakeHttpConnection(
      std::move(socket),
      {FHandler, FLimits, Gate(), id,
       [this](ConnectionTable::Id closed) { FConnections.erase(closed); }, FBudget},
      FTls);
  // Entered before Start, which may close at once on a refused handshake and must find the entry
  // to erase.
  FConnections.emplace(id, connection);
  connection->Start();
}

void HttpServer::Close(ConnectionTable::Id id) {
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    // Erases the entry, so found is invalid afterwards.
    found->second->Close(HttpConnection::Ending::kRules);
  }
}

void HttpServer::CloseAll() {
  FListener.Close();
  // Closing takes each connection out of the map, so close from a copy.
  const auto connections = FConnections;
  for (const auto& [id, connection] : connections) {
    connection->Close(HttpConnection::Ending::kServer);
  }
}

}  // namespace brindvel
