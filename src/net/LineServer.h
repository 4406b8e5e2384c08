#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/ConnectionListener.h"
#include "net/OutputBudget.h"

namespace asio::ssl {
class context;
}

namespace brindvel {

// A TCP server of a line protocol on the thread of its loop: that thread accepts, reads and writes
// every connection, and the handlers are called there. A connection is greeted, then its lines are
// answered one at a time and in order: the next line is taken once the answer to the one before
// has come (from any thread: slow work runs elsewhere and answers from there). No thread per
// connection; the connections are bounded by the gate's rules.
class LineServer : private ConnectionListener::Connections {
 public:
  // Longest line accepted, in bytes before its LF (a CR among them).
  static constexpr std::size_t kMaxLineLength = 16384;

  // The longest piece of a reply made in pieces: the next piece is asked for while the output
  // its client has left unread leaves room for one within the connection's bound.
  static constexpr std::size_t kMaxPieceBytes = 64 * 1024;
  // What a reply in pieces holds meanwhile on its worker, counted against the output budget: the
  // piece being made and what its last read made beyond it.
  static constexpr std::size_t kPiecesHeldBytes = 2 * kMaxPieceBytes;

  struct Reply;
  // Answers one line: call it once, from any thread, while the loop still exists.
  using ReplyFunction = std::function<void(Reply)>;
  // Makes the next piece of a reply and hands it to the function, as a reply of its own; called
  // once, from the loop (or any thread when no connection takes the reply).
  using NextPiece = std::function<void(ReplyFunction)>;
  // The answer to one line: the text to send (none for an empty one), then whether to close, or
  // whether the TLS handshake follows, the server being the TLS server. A reply made in pieces
  // says with more how to make its next piece (at most kMaxPieceBytes), asked for when its client
  // has taken enough of the ones before; the next line is taken after its last piece.
  struct Reply {
    std::string text;
    bool close = false;
    bool startTls = false;
    NextPiece more = nullptr;
  };
  // The text sent to a new connection.
  using GreetingHandler = std::function<std::string()>;
  // Takes one line without its LF (and without one CR before it); a handler that throws ends that
  // connection.
  using LineHandler = std::function<void(std::string line, ReplyFunction reply)>;

  // Looks at a line before the line handler does (a protocol's STARTTLS): the reply to send in its
  // place, or none to serve the line. firstLine: no line came before on the connection; inTls: the
  // connection speaks TLS.
  using TlsRule =
      std::function<std::optional<Reply>(std::string_view line, bool firstLine, bool inTls)>;

  LineServer(asio::io_context& context, std::string address, std::uint16_t port,
             GreetingHandler onConnect, LineHandler onLine);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // Sets the rule applied to every line, and the context of the handshakes it starts (none when
  // TLS is off). Inside TLS each line of a reply goes out as its own TLS record, as Munin's master
  // reads them. Before the server opens, or on the loop: handshakes started from then on use the
  // new context, connections in TLS keep theirs.
  void SetTls(std::shared_ptr<asio::ssl::context> context, TlsRule rule);

  // Where the output its clients leave unread is counted with the other servers'; before opening.
  void SetOutputBudget(OutputBudget& budget) { FBudget = &budget; }

  // Activating binds (throws when the port cannot be bound); it may run before the loop does.
  // Deactivating closes the listener and every connection: on the loop's thread, or once the loop
  // no longer runs.
  void SetActive(bool active);
  // The port opened at the next SetActive(true).
  void SetPort(std::uint16_t port) { FPort = port; }
  bool Active() const { return FActive; }
  std::uint16_t LocalPort() const { return FListener.LocalPort(); }
  // The rules for connections: allow list, cap, idle time-out, and where warnings go.
  ConnectionGate& Gate() { return FListener.Gate(); }

 private:
  class Connection;
  void Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) override;
  void Close(ConnectionTable::Id id) override;
  // The connection holds the most of the agent's output budget, which is spent.
  void CloseForBudget(ConnectionTable::Id id);

  const std::string FAddress;
  std::uint16_t FPort;
  const GreetingHandler FOnConnect;
  const LineHandler FOnLine;
  std::shared_ptr<asio::ssl::context> FTlsContext;
  TlsRule FTlsRule;
  OutputBudget* FBudget = nullptr;
  ConnectionListener FListener;
  std::atomic<bool> FActive{false};
  // The loop's thread only.
  std::map<ConnectionTable::Id, std::shared_ptr<Connection>> FConnections;
};

}  // namespace brindvel
