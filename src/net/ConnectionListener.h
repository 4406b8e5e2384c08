#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "net/ConnectionGate.h"
#include "net/SocketRecords.h"

namespace brindvel {

// The listening port of a server, with its gate's rules applied: it binds the gate's listen
// addresses when there are any (one socket each, all on the same port), accepts (backing off after
// a failed accept), closes peers the allow list refuses, makes room at the cap by closing the
// connection idle the longest, and closes idle connections on a periodic sweep. What happens is
// counted in the gate's counters. Runs on the thread of its context; it may be opened before that
// thread runs.
class ConnectionListener {
 public:
  // What the server does with the connections that its listener admits and that the rules end.
  class Connections {
   public:
    // Serves an admitted connection, known by its id in the gate's table. A failure drops it.
    virtual void Serve(asio::ip::tcp::socket socket, ConnectionTable::Id id) = 0;
    // Closes a connection that the rules end, already out of the table; an id the server does
    // not (or no longer) know is ignored.
    virtual void Close(ConnectionTable::Id id) = 0;

   protected:
    ~Connections() = default;
  };

  ConnectionListener(asio::io_context& context, Connections& connections);

  ConnectionGate& Gate() { return FGate; }
  asio::io_context::executor_type Executor() { return FContext.get_executor(); }
  // Bind and start accepting; throw, leaving the listener closed, when the port cannot be bound.
  void Open(const asio::ip::address& address, std::int64_t port);
  void OpenOnAllAddresses(std::int64_t port);
  // Stops accepting; the server closes its connections.
  void Close();
  bool IsOpen() const { return FSockets.front().acceptor.is_open(); }
  // 0 while closed.
  std::uint16_t LocalPort() const { return FBoundPort.load(); }

 private:
  struct BoundSocket {
    explicit BoundSocket(asio::io_context& context) : acceptor(context), backOff(context) {}
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer backOff;
    // The peer of the connection being accepted, as the accept reports it.
    asio::ip::tcp::endpoint peer;
  };
  using OpenOne = std::function<void(asio::ip::tcp::acceptor&)>;

  // Opens the first socket with openDefault, or one per listen address of the gate.
  void Bind(std::int64_t port, const OpenOne& openDefault);
  BoundSocket& SocketAt(std::size_t index);
  void Accept(BoundSocket& socket);
  // A socket just accepted: screened by the gate, entered in its table (closing the connection
  // idle the longest at the cap) and handed to the server.
  void TakeAccepted(asio::ip::tcp::socket socket, const asio::ip::address& peer);
  void Sweep();
  // Once at least half of many connections have closed, the memory they freed goes back to the
  // system, where the allocator would keep it.
  void ReturnMemoryOfClosedConnections();
  static constexpr std::size_t kManyConnections = 64;
  // After new limits: closes the connections whose peers the allow list now refuses.
  void CloseRefusedPeers();

  asio::io_context& FContext;
  Connections& FConnections;
  // The first is the port's own; the others, for further listen addresses, are added when needed
  // and kept, so that no handler outlives the socket it refers to.
  std::list<BoundSocket> FSockets;
  asio::steady_timer FSweeper;
  std::atomic<std::uint16_t> FBoundPort{0};
  // Ends with the listener, for the handlers that outlive it.
  std::shared_ptr<char> FAlive = std::make_shared<char>();
  // The most connections open since the memory was last given back.
  std::size_t FPeakOpen = 0;
  ConnectionGate FGate;
  SocketRecords FRecords;
};

}  // namespace brindvel
