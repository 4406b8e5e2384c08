#include "net/LineServer.h"

#include <array>
#include <asio/dispatch.hpp>

#include "net/ConnectionWriter.h"

namespace brindvel {

// One client connection, owned by the server's table of connections until it closes; a pending
// read or write, or an answer still to come, keeps it alive a little longer.
class LineServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(LineServer& server, ConnectionTable::Id id, asio::ip::tcp::socket socket)
      : FServer(server),
        FId(id),
        FSocket(std::move(socket)),
        FWriter(FSocket, [this] { MarkWaiting(); }) {
    // The writer sends what the socket takes now and the rest when it can take more.
    FSocket.non_blocking(true);
  }

  void Start() { Send({FServer.FOnConnect(), false}); }

  void Close() {
    std::error_code ignored;
    // Closing alone should end what waits; Wine needs a pending send cancelled first.
    FSocket.cancel(ignored);
    FSocket.close(ignored);
  }

 private:
  void MarkWaiting() { FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now()); }

  // Answers the lines already received, one after the other while their answers come at once;
  // reads on when none is left.
  void Next() {
    while (FSocket.is_open()) {
      const std::size_t lineEnd = FPending.find('\n');
      if (lineEnd == std::string::npos) {
        if (FPending.size() > kMaxLineLength) return FServer.Close(FId);
        return Read();
      }
      if (lineEnd > kMaxLineLength) return FServer.Close(FId);
      std::string line = FPending.substr(0, lineEnd);
      FPending.erase(0, lineEnd + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FServer.Gate().Table().Answering(FId);
      const ReplyFunction reply = [self = shared_from_this()](Reply answer) {
        // Runs at once when the answer comes from the loop's own thread.
        asio::dispatch(self->FSocket.get_executor(), [self, answer = std::move(answer)]() mutable {
          self->Send(std::move(answer));
        });
      };
      FAnsweredAtOnce = false;
      FInLine = true;
      try {
        FServer.FOnLine(std::move(line), reply);
      } catch (...) {
        // A failed command ends this connection only.
        FServer.Close(FId);
      }
      FInLine = false;
      // Else its answer, when it comes, goes on.
      if (!FAnsweredAtOnce) return;
    }
  }

  void Read() {
    MarkWaiting();
    FSocket.async_read_some(
        asio::buffer(FChunk),
        [self = shared_from_this()](const std::error_code& error, std::size_t received) {
          // Closed by the server, or by the peer, or failed.
          if (!self->FSocket.is_open()) return;
          if (error) return self->FServer.Close(self->FId);
          self->FPending.append(self->FChunk.data(), received);
          self->Next();
        });
  }

  void Send(Reply answer) {
    if (!FSocket.is_open()) return;
    if (!FWriter.Write(std::move(answer.text), shared_from_this())) {
      FServer.Gate().ClosedForUnreadOutput();
      return FServer.Close(FId);
    }
    if (answer.close) {
      return FWriter.WhenDrained([self = shared_from_this()](const std::error_code&) {
        if (self->FSocket.is_open()) self->FServer.Close(self->FId);
      });
    }
    // A loop, not a call: a client's many short lines must not deepen the stack.
    if (FInLine) {
      FAnsweredAtOnce = true;
      return;
    }
    Next();
  }

  LineServer& FServer;
  const ConnectionTable::Id FId;
  asio::ip::tcp::socket FSocket;
  ConnectionWriter<asio::ip::tcp::socket> FWriter;
  std::array<char, 4096> FChunk;
  std::string FPending;
  bool FInLine = false;
  bool FAnsweredAtOnce = false;
};

LineServer::LineServer(asio::io_context& context, std::string address, std::uint16_t port,
                       GreetingHandler onConnect, LineHandler onLine)
    : FAddress(std::move(address)),
      FPort(port),
      FOnConnect(std::move(onConnect)),
      FOnLine(std::move(onLine)),
      FListener(context, *this) {}

LineServer::~LineServer() {
  SetActive(false);
}

void LineServer::SetActive(bool active) {
  if (active == FActive) return;
  if (active) {
    FListener.Open(asio::ip::make_address(FAddress), FPort);
    FActive = true;
    return;
  }
  FActive = false;
  FListener.Close();
  for (auto& [id, connection] : FConnections) {
    Gate().Table().Remove(id);
    connection->Close();
  }
  FConnections.clear();
}

void LineServer::Admit(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  auto connection = std::make_shared<Connection>(*this, id, std::move(socket));
  FConnections.emplace(id, connection);
  connection->Start();
}

void LineServer::Close(ConnectionTable::Id id) {
  Gate().Table().Remove(id);
  const auto found = FConnections.find(id);
  if (found == FConnections.end()) return;
  // Kept until this call ends: the connection may be the one closing itself.
  const std::shared_ptr<Connection> connection = found->second;
  FConnections.erase(found);
  connection->Close();
}

}  // namespace brindvel
