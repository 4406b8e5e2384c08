#include "net/LineServer.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <stdexcept>

#include "net/ContextRunner.h"

namespace brindvel {

LineConnection::LineConnection(asio::ip::tcp::socket socket, ConnectionTable& table,
                               ConnectionTable::Id id)
    : FSocket(std::move(socket)), FTable(table), FId(id) {}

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
    // Idle from here until bytes come; the server may close it meanwhile.
    FTable.Waiting(FId, ConnectionTable::Clock::now());
    // Throws on a closed or failed connection.
    const std::size_t received = FSocket.read_some(asio::buffer(chunk));
    FTable.Answering(FId);
    FPending.append(chunk, received);
  }
}

void LineConnection::Write(const std::string& text) {
  // A client that does not take its answer keeps the write waiting: that is idle too, so the
  // server may close it meanwhile and the write throws.
  FTable.Waiting(FId, ConnectionTable::Clock::now());
  asio::write(FSocket, asio::buffer(text));
  FTable.Answering(FId);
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
      FListener(FContext, *this) {}

LineServer::~LineServer() {
  SetActive(false);
}

bool LineServer::Active() const {
  std::lock_guard lock(FLock);
  return FActive;
}

std::uint16_t LineServer::LocalPort() const {
  return FListener.LocalPort();
}

void LineServer::SetActive(bool active) {
  std::unique_lock lock(FLock);
  if (active == FActive) return;
  if (active) {
    FListener.Open(asio::ip::make_address(FAddress), FPort);
    FActive = true;
    FContext.restart();
    FListenerThread = std::thread([this] { RunSurvivingFailures(FContext); });
    return;
  }
  FActive = false;
  lock.unlock();
  // The listener belongs to its thread: close it there, then let that thread end.
  asio::post(FContext, [this] { FListener.Close(); });
  FListenerThread.join();
  lock.lock();
  for (auto& [id, connection] : FConnections) connection->Shutdown();
  FAllClosed.wait(lock, [this] { return FConnections.empty(); });
}

void LineServer::Admit(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  std::lock_guard lock(FLock);
  try {
    auto connection = std::make_shared<LineConnection>(std::move(socket), Gate().Table(), id);
    FConnections.emplace(id, connection);
    std::thread([this, id, connection = std::move(connection)]() mutable {
      Serve(id, std::move(connection));
    }).detach();
  } catch (...) {
    // Without its thread nothing would ever end it.
    if (const auto found = FConnections.find(id); found != FConnections.end()) {
      found->second->Close();
      FConnections.erase(found);
    }
    throw;
  }
}

void LineServer::Close(ConnectionTable::Id id) {
  std::lock_guard lock(FLock);
  if (const auto found = FConnections.find(id); found != FConnections.end()) {
    found->second->Shutdown();
  }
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
  Gate().Table().Remove(id);
  connection->Close();
  FConnections.erase(id);
  connection.reset();
  FAllClosed.notify_all();
}

}  // namespace brindvel
