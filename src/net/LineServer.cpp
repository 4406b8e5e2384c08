#include "net/LineServer.h"

#include <algorithm>
#include <array>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/ssl/context.hpp>

#include "net/ConnectionWriter.h"
#include "net/LingeringClose.h"
#include "net/TlsStream.h"

namespace brindvel {

// One client connection, owned by the server's table of connections until it closes; a pending
// read or write, or an answer still to come, keeps it alive a little longer.
class LineServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(LineServer& server, ConnectionTable::Id id, asio::ip::tcp::socket socket)
      : FServer(server),
        FId(id),
        FSocket(std::move(socket)),
        FWriter(
            FSocket,
            [this] {
              MarkWaiting();
              WhenRoomForPiece();
            },
            server.FBudget, CloseForBudget(server, id)) {
    // The writer sends what the socket takes now and the rest when it can take more.
    FSocket.non_blocking(true);
  }

  void Start() { Send({FServer.FOnConnect(), false}); }

  void Close() {
    if (FHandshaking) {
      if (FServer.FActive) {
        FServer.Gate().HandshakeFailed(FPeer, "not finished when the connection was closed");
      }
      FServer.Gate().EndHandshake();
    }
    FHandshaking = false;
    // The rest of a reply in pieces goes, and its file with it.
    FMore = nullptr;
    EndPieces();
    std::error_code ignored;
    // Closing alone should end what waits; Wine needs a pending send cancelled first.
    FSocket.cancel(ignored);
    FSocket.close(ignored);
  }

 private:
  // What the output budget calls when this connection holds the most: the close, on the loop.
  static std::function<void()> CloseForBudget(LineServer& server, ConnectionTable::Id id) {
    return [&server, id, executor = server.FListener.Executor()] {
      asio::post(executor, [&server, id] { server.CloseForBudget(id); });
    };
  }

  // Closes once what was written has gone, the client's further bytes dropped.
  void CloseAfterWritten() {
    WhenDrained([](Connection& self, const std::error_code& error) {
      if (error) return self.FServer.Close(self.FId);
      CloseAfterReply(self.FSocket, self.shared_from_this(),
                      [&self] { self.FServer.Close(self.FId); });
    });
  }

  void MarkWaiting() { FServer.Gate().Table().Waiting(FId, ConnectionTable::Clock::now()); }

  // Answers the lines already received, one after the other while their answers come at once;
  // reads on when none is left.
  void Next() {
    while (FSocket.is_open()) {
      const std::size_t lineEnd = FPending.find('\n');
      if (lineEnd == std::string::npos) {
        if (FPending.size() > kMaxLineLength) return CloseAfterWritten();
        return Read();
      }
      if (lineEnd > kMaxLineLength) return CloseAfterWritten();
      std::string line = FPending.substr(0, lineEnd);
      FPending.erase(0, lineEnd + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FServer.Gate().Table().Answering(FId);
      const bool firstLine = !FLineSeen;
      FLineSeen = true;
      FAnsweredAtOnce = false;
      FInLine = true;
      if (std::optional<Reply> instead = FServer.FTlsRule
                                             ? FServer.FTlsRule(line, firstLine, FTls != nullptr)
                                             : std::nullopt) {
        Send(std::move(*instead));
        FInLine = false;
        if (!FAnsweredAtOnce) return;
        continue;
      }
      FAnswering = true;
      try {
        FServer.FOnLine(std::move(line), ToSend());
      } catch (...) {
        // A failed command ends this connection only.
        FServer.Close(FId);
      }
      FInLine = false;
      // Else its answer, when it comes, goes on.
      if (!FAnsweredAtOnce) return;
    }
  }

  // What a line's answer, or a piece of it, is handed to, from any thread: it is sent on the loop.
  ReplyFunction ToSend() {
    return [self = shared_from_this()](Reply answer) {
      // Counted while it waits for the loop (in the plaintext writer's share, whichever writer
      // takes it); runs at once when it comes from the loop's own thread.
      std::size_t size = answer.text.size();
      // Past the budget this connection is closed: its answer goes now, not on the loop.
      if (!self->FWriter.Budget().Hold(size)) answer = {{}, true};
      if (answer.text.empty()) size = 0;
      asio::dispatch(self->FSocket.get_executor(),
                     [self, size, answer = std::move(answer)]() mutable {
                       self->FWriter.Budget().Release(size);
                       self->Send(std::move(answer));
                     });
    };
  }

  // Asks for the next piece of the reply being made in pieces once its client has left room for
  // it. A client that asks again while its bound waits unread is closed as if the next reply had
  // come: the agent holds no more for it than any other.
  void AskNextPiece() {
    if (!FMore || !FSocket.is_open()) return;
    if (!RoomForPiece()) {
      if (FPending.find('\n') == std::string::npos) return;
      FServer.Gate().ClosedForUnreadOutput();
      return FServer.Close(FId);
    }
    const NextPiece more = std::move(FMore);
    FMore = nullptr;
    FAnswering = true;
    FServer.Gate().Table().Answering(FId);
    try {
      more(ToSend());
    } catch (...) {
      FServer.Close(FId);
    }
  }

  // The writer has made progress: a piece waiting for room may be asked for, from the loop (the
  // writer is in the middle of its work).
  void WhenRoomForPiece() {
    if (!FMore || !RoomForPiece()) return;
    asio::post(FSocket.get_executor(), [self = shared_from_this()] { self->AskNextPiece(); });
  }

  bool RoomForPiece() const {
    return WaitingBytes() + kMaxPieceBytes <=
           ConnectionWriter<asio::ip::tcp::socket>::kMaxWaitingBytes;
  }

  void EndPieces() {
    if (FPiecesHeld) FWriter.Budget().Release(kPiecesHeldBytes);
    FPiecesHeld = false;
  }

  std::size_t WaitingBytes() const {
    return FTls ? FTlsWriter->WaitingBytes() : FWriter.WaitingBytes();
  }

  // Waits for the client's bytes, then reads what has come into a buffer of the moment: an idle
  // connection holds no read buffer.
  void Read() {
    MarkWaiting();
    const auto readable = [self = shared_from_this()](const std::error_code& error) {
      // Closed by the server, or failed.
      if (!self->FSocket.is_open()) return;
      if (error) return self->FServer.Close(self->FId);
      self->ReadNow();
    };
    if (FTls) return FTls->async_wait_readable(readable);
    FSocket.async_wait(asio::socket_base::wait_read, readable);
  }

  void ReadNow() {
    std::array<char, kReadChunk> chunk;
    std::error_code error;
    const std::size_t count = FTls ? FTls->read_some(asio::buffer(chunk), error)
                                   : FSocket.read_some(asio::buffer(chunk), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return Read();
    // The peer has closed, or the connection failed.
    if (error) return FServer.Close(FId);
    FPending.append(chunk.data(), count);
    Next();
  }

  // Queues the text; false when the client has left too much unread.
  bool Write(std::string text) {
    if (!FTls) return FWriter.Write(std::move(text), shared_from_this());
    return FTlsWriter->Write(std::move(text), shared_from_this());
  }

  template <typename Then>
  void WhenDrained(Then then) {
    const auto drained = [self = shared_from_this(), then](const std::error_code& error) {
      if (self->FSocket.is_open()) then(*self, error);
    };
    if (FTls) return FTlsWriter->WhenDrained(drained);
    FWriter.WhenDrained(drained);
  }

  // The handshake as the TLS server, on the bytes the client sent after STARTTLS already. Its
  // time is bounded by the idle time-out: the connection waits for the client meanwhile.
  void StartHandshake() {
    if (!FServer.FTlsContext) return FServer.Close(FId);
    std::error_code ignored;
    FPeer = FSocket.remote_endpoint(ignored).address();
    if (!FServer.Gate().BeginHandshake(FPeer)) return FServer.Close(FId);
    // A reply is several records, written one after the other: none may wait for the client's
    // acknowledgement of the one before (Nagle's algorithm against delayed acknowledgements).
    FSocket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // The connection keeps the context it starts with: a reload may give the server another.
    FTlsContext = FServer.FTlsContext;
    FTls = std::make_unique<TlsStream>(FSocket, *FTlsContext);
    // Each line is a write of its own here: one that ends while a later line is being answered
    // leaves the connection busy, not idle.
    FTlsWriter.emplace(
        *FTls,
        [this] {
          if (!FAnswering) MarkWaiting();
          WhenRoomForPiece();
        },
        FServer.FBudget, CloseForBudget(FServer, FId), WriteCut::kAtLineEnds);
    FHandshaking = true;
    MarkWaiting();
    std::string early = std::move(FPending);
    FPending.clear();
    FTls->async_handshake(
        [self = shared_from_this()](const std::error_code& error) { self->Handshaken(error); },
        std::move(early));
  }

  void Handshaken(const std::error_code& error) {
    if (!FHandshaking) return;
    FHandshaking = false;
    FServer.Gate().EndHandshake();
    if (error) {
      FServer.Gate().HandshakeFailed(FPeer, error.message());
      return FServer.Close(FId);
    }
    Next();
  }

  void Send(Reply answer) {
    FAnswering = false;
    if (!FSocket.is_open()) return;
    if (!Write(std::move(answer.text))) {
      FServer.Gate().ClosedForUnreadOutput();
      return FServer.Close(FId);
    }
    if (answer.close) return CloseAfterWritten();
    // The next piece is this line's answer still to come.
    if (answer.more) {
      // What the pieces are made of is counted from the first on, while a worker reads.
      if (!FPiecesHeld && !FWriter.Budget().Hold(kPiecesHeldBytes)) return FServer.Close(FId);
      FPiecesHeld = true;
      FMore = std::move(answer.more);
      return AskNextPiece();
    }
    EndPieces();
    if (answer.startTls) {
      return WhenDrained([](Connection& self, const std::error_code& error) {
        if (error) return self.FServer.Close(self.FId);
        self.StartHandshake();
      });
    }
    // A loop, not a call: a client's many short lines must not deepen the stack.
    if (FInLine) {
      FAnsweredAtOnce = true;
      return;
    }
    Next();
  }

  static constexpr std::size_t kReadChunk = 4096;

  LineServer& FServer;
  const ConnectionTable::Id FId;
  asio::ip::tcp::socket FSocket;
  ConnectionWriter<asio::ip::tcp::socket> FWriter;
  // Outlives the TLS stream made with it. After STARTTLS: TLS over the same socket.
  std::shared_ptr<asio::ssl::context> FTlsContext;
  std::unique_ptr<TlsStream> FTls;
  std::optional<ConnectionWriter<TlsStream, WriteStart::kAsynchronous>> FTlsWriter;
  asio::ip::address FPeer;
  // How to make the next piece of the reply being made in pieces, until it is asked for.
  NextPiece FMore;
  // A reply in pieces is under way: its worker's part is held against the budget.
  bool FPiecesHeld = false;
  std::string FPending;
  bool FInLine = false;
  bool FAnsweredAtOnce = false;
  bool FLineSeen = false;
  bool FHandshaking = false;
  // A line is with the line handler, its answer still to come.
  bool FAnswering = false;
};

LineServer::LineServer(asio::io_context& context, std::string address, std::uint16_t port,
                       GreetingHandler onConnect, LineHandler onLine)
    : FAddress(std::move(address)),
      FPort(port),
      FOnConnect(std::move(onConnect)),
      FOnLine(std::move(onLine)),
      FListener(context, *this) {}

void LineServer::SetTls(std::shared_ptr<asio::ssl::context> context, TlsRule rule) {
  FTlsContext = std::move(context);
  FTlsRule = std::move(rule);
}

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

void LineServer::Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) {
  auto connection = std::make_shared<Connection>(*this, id, std::move(socket));
  FConnections.emplace(id, connection);
  connection->Start();
}

void LineServer::CloseForBudget(ConnectionTable::Id id) {
  if (!FConnections.contains(id)) return;
  Gate().ClosedForOutputBudget();
  Close(id);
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
