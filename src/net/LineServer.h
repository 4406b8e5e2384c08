#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/ConnectionListener.h"

namespace brindvel {

// One client of the line server, used by its own thread. The socket itself belongs to the server's
// I/O thread: a read or a write runs there while the connection's thread waits for it, so closing
// the socket there ends any read or write that waits, on every system.
class LineConnection {
 public:
  // Longest line accepted, in bytes before its LF (a CR among them).
  static constexpr std::size_t kMaxLineLength = 16384;

  // The table learns when the connection waits for its client (to send a line, or to take an
  // answer), so that only then it counts as idle.
  LineConnection(asio::ip::tcp::socket socket, ConnectionTable& table, ConnectionTable::Id id);

  // Blocks until an LF arrives; answers the bytes before it, without one CR right before it.
  // Throws when the peer has closed, the connection failed, the line is too long, or the server
  // closed the connection (idle too long, or making room for a new one).
  std::string ReadLine();
  // Blocks until the client has taken the text; throws as ReadLine does.
  void Write(const std::string& text);
  // The text and CR LF.
  void WriteLine(const std::string& text);
  // Ends the connection once the current callback returns.
  void Disconnect() { FConnected = false; }
  bool Connected() const { return FConnected; }

  // On the server's I/O thread, or once nothing waits: what waits fails, and so does all after.
  void Close();

 private:
  using Completion = std::function<void(const std::error_code&, std::size_t)>;
  // Starts an operation on the I/O thread and waits for its byte count, the connection idle
  // meanwhile; throws its failure.
  std::size_t Await(const std::function<void(Completion)>& start);

  asio::ip::tcp::socket FSocket;
  ConnectionTable& FTable;
  const ConnectionTable::Id FId;
  std::string FPending;
  bool FConnected = true;
};

// A TCP server that serves every connection on a thread of its own: the connect callback once,
// then the execute callback again and again until the connection ends. Any failure that escapes a
// callback ends that connection only, as does a failure to make its thread. The connections are
// bounded by the gate's rules, so are the threads.
class LineServer : private ConnectionListener::Connections {
 public:
  using Handler = std::function<void(LineConnection&)>;

  LineServer(std::string address, std::uint16_t port, Handler onConnect, Handler onExecute);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // Activating binds and starts the I/O thread (throws when the port cannot be bound);
  // deactivating closes the listener and every open connection, and waits for their threads.
  void SetActive(bool active);
  bool Active() const;
  std::uint16_t LocalPort() const;
  // The rules for connections: allow list, cap, idle time-out, and where warnings go.
  ConnectionGate& Gate() { return FListener.Gate(); }

 private:
  void Admit(asio::ip::tcp::socket socket, ConnectionTable::Id id) override;
  void Serve(std::uint64_t id, std::shared_ptr<LineConnection> connection);
  // Closes the connection, on the I/O thread; its own thread then ends it.
  void Close(ConnectionTable::Id id) override;

  const std::string FAddress;
  const std::uint16_t FPort;
  const Handler FOnConnect;
  const Handler FOnExecute;

  // Runs the listener and every connection's reads and writes.
  asio::io_context FContext;
  ConnectionListener FListener;
  std::thread FListenerThread;
  // Keeps the I/O thread running while a connection's thread may still ask it for a read or write.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FKeepRunning;

  mutable std::mutex FLock;
  std::condition_variable FAllClosed;
  std::map<ConnectionTable::Id, std::shared_ptr<LineConnection>> FConnections;
  bool FActive = false;
};

}  // namespace brindvel
