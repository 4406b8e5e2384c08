#include "net/LineServer.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <stdexcept>

#include "net/ListeningSocket.h"

namespace brindvel {

LineConnection::LineConnection(asio::ip::tcp::socket socket) : FSocket(std::move(socket)) {}

std::string LineConnection::ReadLine() {
  std::size_t searched = 0;
  for (;;) {
    const std::size_t lineEnd = FPending.find('\n', searched);
    if (lineEnd != std::string::npos) {
      if (lineEnd > kMaxLineLength) throw std::length_error("Line too long");
      std::string line = FPending.substr(0, lineEnd);
      FPending.erase(0, lineEnd + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (FPending.size() > kMaxLineLength) throw std::length_error("Line too long");
    searched = FPending.size();
    char chunk[4096];
    // Throws on a closed or failed connection.
    const std::size_t received = FSocket.read_some(asio::buffer(chunk));
    FPending.append(chunk, received);
  }
}

void LineConnection::Write(const std::string& text) {
  asio::write(FSocket, asio::buffer(text));
}

void LineConnection::WriteLine(const std::string& text) {
  Write(text + "\r\n");
}

void LineConnection::Shutdown() {
  std::error_code ignored;
  FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void LineConnection::Close() {
  std::error_code ignored;
  FSocket.close(ignored);
}

LineServer::LineServer(std::string address, std::uint16_t port, Handler onConnect,
                       Handler onExecute)
    : FAddress(std::move(address)),
      FPort(port),
      FOnConnect(std::move(onConnect)),
      FOnExecute(std::move(onExecute)),
      FAcceptor(FContext) {}

LineServer::~LineServer() {
  SetActive(false);
}

bool LineServer::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

std::uint16_t LineServer::LocalPort() const {
  std::lock_guard lock(FLock);
  return FBoundPort;
}

void LineServer::SetActive(bool active) {
  std::unique_lock lock(FLock);
  if (active == FActive) return;
  if (active) {
    try {
      OpenListener(FAcceptor, asio::ip::make_address(FAddress), FPort);
    } catch (...) {
      std::error_code ignored;
      FAcceptor.close(ignored);
      throw;
    }
    FBoundPort = FAcceptor.local_endpoint().port();
    FActive = true;
    FContext.restart();
    Accept();
    FListener = std::thread([this] { Listen(); });
    return;
  }
  FActive = false;
  FBoundPort = 0;
  lock.unlock();
  // The acceptor belongs to the listener thread: close it there, then let that thread end.
  asio::post(FContext, [this] {
    std::error_code ignored;
    FAcceptor.close(ignored);
  });
  FListener.join();
  lock.lock();
  for (auto& [id, connection] : FConnections) connection->Shutdown();
  FAllClosed.wait(lock, [this] { return FConnections.empty(); });
}

void LineServer::Listen() {
  FContext.run();
}

void LineServer::Accept() {
  FAcceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (!FAcceptor.is_open()) return;
    if (!error) {
      std::lock_guard lock(FLock);
      const std::uint64_t id = FNextId++;
      auto connection = std::make_shared<LineConnection>(std::move(socket));
      FConnections.emplace(id, connection);
      std::thread([this, id, connection = std::move(connection)]() mutable {
        Serve(id, std::move(connection));
      }).detach();
    }
    Accept();
  });
}

void LineServer::Serve(std::uint64_t id, std::shared_ptr<LineConnection> connection) {
  try {
    FOnConnect(*connection);
    while (connection->Connected()) FOnExecute(*connection);
  } catch (...) {
    // A failure ends this connection only.
  }
  // The last owner lets the socket go here, while the server that made it still exists.
  std::lock_guard lock(FLock);
  connection->Close();
  FConnections.erase(id);
  connection.reset();
  FAllClosed.notify_all();
}

}  // namespace brindvel
