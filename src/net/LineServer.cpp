#include "net/LineServer.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <future>
#include <stdexcept>
#include <system_error>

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
    const std::size_t received =
        Await([&](Completion done) { FSocket.async_read_some(asio::buffer(chunk), done); });
    FPending.append(chunk, received);
  }
}

void LineConnection::Write(const std::string& text) {
  Await([&](Completion done) { asio::async_write(FSocket, asio::buffer(text), done); });
}

void LineConnection::WriteLine(const std::string& text) {
  Write(text + "\r\n");
}

void LineConnection::Close() {
  std::error_code ignored;
  // Closing alone should end what waits; Wine needs a pending send cancelled first.
  FSocket.cancel(ignored);
  FSocket.close(ignored);
}

std::size_t LineConnection::Await(const std::function<void(Completion)>& start) {
  // Every read and write waits for the client (to send, or to take an answer), so it is idle
  // meanwhile, and the server may close it.
  FTable.Waiting(FId, ConnectionTable::Clock::now());
  std::promise<std::size_t> finished;
  std::future<std::size_t> result = finished.get_future();
  // The locals stay valid: this thread waits until the completion has run.
  asio::post(FSocket.get_executor(), [&] {
    try {
      start([&finished](const std::error_code& error, std::size_t bytes) {
        if (error) {
          finished.set_exception(std::make_exception_ptr(std::system_error(error)));
        } else {
          finished.set_value(bytes);
        }
      });
    } catch (...) {
      // Not started: nothing else would ever answer.
      finished.set_exception(std::current_exception());
    }
  });
  const std::size_t bytes = result.get();
  FTable.Answering(FId);
  return bytes;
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
    FKeepRunning.emplace(FContext.get_executor());
    FListenerThread = std::thread([this] { RunSurvivingFailures(FContext); });
    return;
  }
  FActive = false;
  lock.unlock();
  // The listener and the sockets belong to the I/O thread: close them there.
  asio::post(FContext, [this] {
    FListener.Close();
    std::lock_guard closing(FLock);
    for (auto& [id, connection] : FConnections) connection->Close();
  });
  lock.lock();
  FAllClosed.wait(lock, [this] { return FConnections.empty(); });
  lock.unlock();
  FKeepRunning.reset();
  FListenerThread.join();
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
    found->second->Close();
  }
}

void LineServer::Serve(std::uint64_t id, std::shared_ptr<LineConnection> connection) {
  try {
    FOnConnect(*connection);
    while (connection->Connected()) FOnExecute(*connection);
  } catch (...) {
    // A failure ends this connection only.
  }
  // Nothing waits on the socket now, and the lock keeps the I/O thread from closing it too. The
  // last owner lets it go here, while the server that made it still exists.
  std::lock_guard lock(FLock);
  Gate().Table().Remove(id);
  connection->Close();
  FConnections.erase(id);
  connection.reset();
  FAllClosed.notify_all();
}

}  // namespace brindvel
